#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace orle
{

// The newest status text of a file import, passed from the loading thread to the state controller without a lock.
//
//   pending  the newest text the reader has not taken yet; only ever swapped atomically
//   current  the text the reader took last; touched by the reader alone
//
// Owns both texts. Exactly one writer thread calls Set and one reader thread calls Take and GetCurrent. A text that
// is replaced before the reader takes it is dropped, which is what a progress display wants: only the newest counts.
class StatusText
{
public:
    StatusText() = default;
    ~StatusText();
    StatusText(const StatusText&) = delete;
    StatusText& operator=(const StatusText&) = delete;

    // Writer: makes text the newest pending text.
    void Set(std::string_view text);

    // Reader: takes the pending text, if any, as the current one. True when there was one.
    bool Take();

    // Reader: the text taken last; empty before the first Take that found one.
    [[nodiscard]] const std::string& GetCurrent() const { return m_current; }

    // Reader: Take, then a copy of the current text.
    [[nodiscard]] std::string TakeCurrent();

private:
    std::atomic<std::string*> m_pending{nullptr}; // owned
    std::string m_current;
};

} // namespace orle
