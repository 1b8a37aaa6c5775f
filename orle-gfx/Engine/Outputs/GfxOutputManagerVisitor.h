#pragma once

namespace orle
{

class GfxOutput;

// Work on one output under the output manager's lock (GfxOutputManager::VisitOutput): the GUI's panels move an
// output's window and show or hide it through small visitors derived from this.
class GfxOutputManagerVisitor
{
public:
    virtual ~GfxOutputManagerVisitor() = default;

    virtual void Apply(GfxOutput& output) = 0;

protected:
    GfxOutputManagerVisitor() = default;
    GfxOutputManagerVisitor(const GfxOutputManagerVisitor&) = default;
    GfxOutputManagerVisitor& operator=(const GfxOutputManagerVisitor&) = default;
};

} // namespace orle
