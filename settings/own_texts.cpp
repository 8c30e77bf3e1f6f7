/*
 * Picks the program's own texts by locale. Each of the two sets is built once, on first call, as a
 * function-local static and returned by reference, so a caller may keep it for the life of the
 * program.
 */
#include "own_texts.h"

const OwnTexts& OwnTextsFor(const QLocale& locale) {
    // The field order follows OwnTexts: the two filters, the chooser title, then heading and
    // details for an unchanged file, then for a partly saved one. %1 in each details text receives
    // the document's path.
    static const OwnTexts CHINESE{
        QStringLiteral("程序 (*)"),
        QStringLiteral("所有文件 (*)"),
        QStringLiteral("选择程序"),
        QStringLiteral("按键设置未能保存，原来的设置保持不变。"),
        QStringLiteral(
            "无法写入 %1。\n\n请确认该文件及其所在文件夹可以写入、磁盘没有写满，然后再按“确定”。"
            "您的选择仍保留在对话框中；按“取消”则放弃这些选择。"),
        QStringLiteral("按键设置只保存了一部分。"),
        QStringLiteral(
            "%1 未能完整写入，原来的内容也未能恢复：文件中现在既有部分新的选择，也有原来的设置，"
            "按键服务下次读取设置时会使用它们。\n\n请确认该文件及其所在文件夹可以写入、磁盘没有写满"
            "，"
            "然后再按“确定”保存全部选择。您的选择仍保留在对话框中；按“取消”则让文件保持现状。"),
    };
    static const OwnTexts ENGLISH{
        QStringLiteral("Programs (*)"),
        QStringLiteral("All files (*)"),
        QStringLiteral("Choose a program"),
        QStringLiteral("The key settings were not saved; the previous settings stay."),
        QStringLiteral("%1 could not be written.\n\nMake sure that the file and its folder may be "
                       "written and that the disk is not full, then press OK again. Your choices "
                       "are still in the dialog; Cancel discards them."),
        QStringLiteral("Only some of the key settings were saved."),
        QStringLiteral(
            "%1 could not be written in full, and its previous content could not be "
            "put back: it now holds some of your new choices among the previous "
            "settings, and the button service uses them the next time it reads its "
            "settings.\n\nMake sure that the file and its folder may be written and "
            "that the disk is not full, then press OK again to save all your choices. "
            "Your choices are still in the dialog; Cancel leaves the file as it is now."),
    };
    // Only the language is compared, so a Chinese locale of any script or country gets CHINESE.
    // Every other language gets ENGLISH.
    return locale.language() == QLocale::Chinese ? CHINESE : ENGLISH;
}
