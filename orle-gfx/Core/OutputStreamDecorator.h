#pragma once

#include "Core/OutputStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orle
{

// Base of the output streams that change what is written before handing it on to another output stream, the
// target. Either owns the target (and destroys it with itself) or only points to a target that belongs to someone
// else and must outlive the decorator. Passes bytes, flushes, seeks and the position straight through to the
// target; derived classes override the typed writes to change the encoding. Used by one thread at a time, like
// every stream.
class OutputStreamDecorator : public OutputStream
{
public:
    using OutputStream::Write;

    [[nodiscard]] size_t Write(const void* data, size_t count) override;
    void Flush() override;
    [[nodiscard]] bool Seek(uint64_t position) override;
    [[nodiscard]] uint64_t Tell() const override;

protected:
    // Owns target, which must not be null.
    explicit OutputStreamDecorator(std::unique_ptr<OutputStream> target);

    // Writes into target without owning it.
    explicit OutputStreamDecorator(OutputStream& target);

    [[nodiscard]] OutputStream& GetTarget() const { return *m_target; }

private:
    std::unique_ptr<OutputStream> m_owned; // empty when the target is borrowed
    OutputStream* m_target;                // m_owned, or the borrowed stream
};

} // namespace orle
