#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orle
{

// Kernel id of the calling thread (gettid). Unique among the live threads of the system; reused after a thread ends.
[[nodiscard]] uint32_t GetCurrentOsThreadId();

// The kernel keeps at most this many bytes of a thread name (16 with the terminator).
inline constexpr size_t kMaxOsThreadNameBytes = 15;

// The longest prefix of text that has at most maxBytes bytes and does not end inside a UTF-8 sequence.
[[nodiscard]] std::string_view CutUtf8(std::string_view text, size_t maxBytes);

// Names the calling thread for the kernel (/proc, debuggers, top), cut to kMaxOsThreadNameBytes on a character
// boundary. Returns false when the kernel refuses the name.
[[nodiscard]] bool SetCurrentOsThreadName(std::string_view name);

// The kernel's name of the calling thread.
[[nodiscard]] std::string_view GetCurrentOsThreadName(char (&buffer)[kMaxOsThreadNameBytes + 1]);

} // namespace orle
