// What reaches the service's endpoint from outside, on any bytes: the
// datagram codec, a real datagram through a real endpoint's receive path,
// the escaping of window names, and zanmsg's number parsing.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/endpoints.h"
#include "platform/unique_fd.h"
#include "zanmsg_numbers.h"

namespace {

void Check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "endpoint_receive_fuzz: %s\n", what);
        std::abort();
    }
}

// One endpoint for the whole run, in a runtime folder of its own, and a
// socket connected to it that plays every sender.
struct Receiver {
    Receiver() {
        std::string pattern = "/tmp/zan-fuzz-XXXXXX";
        Check(::mkdtemp(pattern.data()) != nullptr, "no scratch folder");
        folder = pattern;
        auto created = zan::OwnedEndpoint::Create(
            zan::EndpointFolder::For(folder.c_str(), ::geteuid()), "#32770", "ZanDriverSrv");
        Check(created.ok(), "no endpoint");
        endpoint.emplace(std::move(created.value()));
        sender.Reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        endpoint->path().copy(address.sun_path, sizeof address.sun_path - 1);
        Check(::connect(sender.get(), reinterpret_cast<const sockaddr*>(&address),
                        sizeof address) == 0,
              "cannot connect");
    }
    ~Receiver() {
        endpoint.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string folder;
    std::optional<zan::OwnedEndpoint> endpoint;
    zan::UniqueFd sender;
};

Receiver& TheReceiver() {
    static Receiver receiver;
    return receiver;
}

int HexValue(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    return digit >= 'A' && digit <= 'F' ? digit - 'A' + 10 : -1;
}

// The inverse of the escaping, checking its form on the way.
std::string Unescape(std::string_view escaped) {
    std::string text;
    for (std::size_t index = 0; index < escaped.size(); ++index) {
        const char character = escaped[index];
        if (character != '%') {
            Check(std::string_view("._-").find(character) != std::string_view::npos ||
                      std::isalnum(static_cast<unsigned char>(character)) != 0,
                  "a byte passed unescaped that should not");
            text.push_back(character);
            continue;
        }
        Check(index + 2 < escaped.size(), "a cut escape");
        const int high = HexValue(escaped[index + 1]);
        const int low = HexValue(escaped[index + 2]);
        Check(high >= 0 && low >= 0, "an escape that is not upper-case hex");
        text.push_back(static_cast<char>(high * 16 + low));
        index += 2;
    }
    return text;
}

void CheckCodec(std::span<const std::uint8_t> bytes) {
    const auto message = zan::DecodeWindowMessage(bytes);
    Check(message.has_value() == (bytes.size() == zan::WINDOW_MESSAGE_SIZE), "decoded a bad size");
    if (message) {
        auto encoded = zan::EncodeWindowMessage(*message);
        for (std::size_t index = 0; index < encoded.size(); ++index) {
            // The word after the message number is sent as 0 and not checked.
            const bool unchecked = index >= 4 && index < 8;
            Check(unchecked ? encoded[index] == 0 : encoded[index] == bytes[index],
                  "encode(decode(x)) differs from x");
        }
    }
}

void CheckReceive(std::span<const std::uint8_t> bytes) {
    Receiver& receiver = TheReceiver();
    if (::send(receiver.sender.get(), bytes.data(), bytes.size(), 0) < 0) {
        return;  // too large for one datagram
    }
    const auto received = receiver.endpoint->Receive();
    Check(received == zan::DecodeWindowMessage(bytes), "the endpoint took a datagram wrongly");
    Check(!receiver.endpoint->Receive(), "a datagram came out twice");
}

void CheckNames(std::string_view text) {
    const std::string escaped = zan::EscapeEndpointText(text);
    Check(Unescape(escaped) == text, "unescape(escape(x)) differs from x");
    const std::string name = zan::EndpointName(text, text);
    Check(name == escaped + "@" + escaped, "a name is not class@title");
}

void CheckNumbers(std::string_view text) {
    if (const auto number = zan::zanmsg::ParseSigned(text)) {
        Check(zan::zanmsg::ParseSigned(std::to_string(*number)) == number, "signed round trip");
    }
    if (const auto number = zan::zanmsg::ParseUnsigned(text, UINT32_MAX)) {
        Check(*number <= UINT32_MAX, "a number above its maximum");
        Check(zan::zanmsg::ParseUnsigned(std::to_string(*number), UINT32_MAX) == number,
              "unsigned round trip");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckCodec(bytes);
    CheckReceive(bytes);
    CheckNames(text);
    CheckNumbers(text);
    return 0;
}
