#include "own_texts.h"

const OwnTexts& OwnTextsFor(const QLocale& locale) {
    static const OwnTexts CHINESE{
        QStringLiteral("程序 (*)"),
        QStringLiteral("所有文件 (*)"),
        QStringLiteral("选择程序"),
        QStringLiteral("按键设置未能保存。"),
        QStringLiteral(
            "无法写入 %1。\n\n请确认该文件及其所在文件夹可以写入、磁盘没有写满，然后再按“确定”。"
            "您的选择仍保留在对话框中；按“取消”则放弃这些选择。"),
    };
    static const OwnTexts ENGLISH{
        QStringLiteral("Programs (*)"),
        QStringLiteral("All files (*)"),
        QStringLiteral("Choose a program"),
        QStringLiteral("The key settings were not saved."),
        QStringLiteral("%1 could not be written.\n\nMake sure that the file and its folder may be "
                       "written and that the disk is not full, then press OK again. Your choices "
                       "are still in the dialog; Cancel discards them."),
    };
    return locale.language() == QLocale::Chinese ? CHINESE : ENGLISH;
}
