#pragma once
// What each popup kind shows, taken from the configuration record.
//
//   kind  background             picture       second picture   text
//   1     popupBackgroundImage   volumeImage   volumeUpImage    volumeText
//   2     popupBackgroundImage   volumeImage   volumeDownImage  volumeText
//   4     popupBackgroundImage   printImage    (none)           printPrompt
//   5     popupBackgroundImage   cutImage      (none)           printScreenPrompt
//
// Every other kind, 3 among them, shows nothing.

#include <cstdint>
#include <optional>
#include <string>

#include "button_config.h"

struct PromptContent {
    std::wstring background;
    std::wstring image;
    std::wstring image2;
    std::wstring text;
    friend bool operator==(const PromptContent&, const PromptContent&) = default;
};

// kind is MSG_SHOW_PROMPT's lParam, whole: a value that only matches a kind
// in its low bits is no kind. volumeText is the volume step's latest text.
std::optional<PromptContent> PromptContentFor(std::int64_t kind, const ButtonConfig& config,
                                              const std::wstring& volumeText);
