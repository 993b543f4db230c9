#include "platform/own_signature.h"

#ifdef __APPLE__
#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <vector>
#endif

namespace OwnSignature {

#ifdef __APPLE__
namespace {

std::optional<std::string> utf8(CFStringRef text) {
    const CFIndex length = CFStringGetLength(text);
    const CFIndex most = CFStringGetMaximumSizeForEncoding(length, kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(size_t(most), '\0');
    if (!CFStringGetCString(text, buffer.data(), most, kCFStringEncodingUTF8)) return std::nullopt;
    return std::string(buffer.data());
}

}  // namespace

std::optional<std::string> designatedRequirement() {
    SecCodeRef self = nullptr;
    if (SecCodeCopySelf(kSecCSDefaultFlags, &self) != errSecSuccess || !self) return std::nullopt;
    // Checking the running code validates the signature the code object read
    // from disk against the one the kernel started the process with, which
    // must be the same (else the file was changed since). The requirement is
    // then read from that same, validated signature, and the running code
    // checked against it once more, so it is the running program's own.
    std::optional<std::string> out;
    SecRequirementRef requirement = nullptr;
    if (SecCodeCheckValidity(self, kSecCSDefaultFlags, nullptr) == errSecSuccess &&
        SecCodeCopyDesignatedRequirement(self, kSecCSDefaultFlags, &requirement) == errSecSuccess && requirement &&
        SecCodeCheckValidity(self, kSecCSDefaultFlags, requirement) == errSecSuccess) {
        CFStringRef text = nullptr;
        if (SecRequirementCopyString(requirement, kSecCSDefaultFlags, &text) == errSecSuccess && text) {
            out = utf8(text);
            CFRelease(text);
        }
    }
    if (requirement) CFRelease(requirement);
    CFRelease(self);
    return out;
}
#else
std::optional<std::string> designatedRequirement() { return std::nullopt; }
#endif

}  // namespace OwnSignature
