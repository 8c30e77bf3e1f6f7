/*
 * Picks the configuration images and the text that a popup kind shows, and copies them into one
 * value for the popup.
 */
#include "prompt_content.h"

#include "service_constants.h"

std::optional<PromptContent> PromptContentFor(std::int64_t kind, const ButtonConfig& config,
                                              const std::wstring& volumeText) {
    switch (kind) {
        // The two volume kinds differ only in the second picture, and their text comes from the
        // caller rather than the record.
        case static_cast<std::int64_t>(PromptKind::VolumeUp):
            return PromptContent{config.popupBackgroundImage, config.volumeImage,
                                 config.volumeUpImage, volumeText};
        case static_cast<std::int64_t>(PromptKind::VolumeDown):
            return PromptContent{config.popupBackgroundImage, config.volumeImage,
                                 config.volumeDownImage, volumeText};
        case static_cast<std::int64_t>(PromptKind::HostPrint):
            return PromptContent{
                config.popupBackgroundImage, config.printImage, {}, config.printPrompt};
        case static_cast<std::int64_t>(PromptKind::ScreenCopy):
            return PromptContent{
                config.popupBackgroundImage, config.cutImage, {}, config.printScreenPrompt};
        // Kind 3 and any unknown value give no content at all rather than empty content.
        default:
            return std::nullopt;
    }
}
