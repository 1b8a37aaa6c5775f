#include "Windows/SourceSelection/SourceSelectionView.h"

#include "Theme/UITheme.h"

#include <utility>

namespace orle
{

TreeViewItemDataSource::TreeViewItemDataSource(Listener& itemListener, AvailableDataSource itemSource)
    : listener(&itemListener)
    , source(std::move(itemSource))
    , font(14.0f)
{
}

int TreeViewItemDataSource::GetRequiredWidth() const
{
    return 0;
}
void TreeViewItemDataSource::paintItem(juce::Graphics&, int, int) {}
void TreeViewItemDataSource::itemClicked(const juce::MouseEvent&) {}
void TreeViewItemDataSource::itemDoubleClicked(const juce::MouseEvent&) {}
void TreeViewItemDataSource::itemSelectionChanged(bool) {}

SourceSelectionView::SourceSelectionView()
    : ComponentFileDropTarget(UITheme::GetInstance())
{
}

SourceSelectionView::~SourceSelectionView() = default;

void SourceSelectionView::SetDataSources(std::vector<AvailableDataSource> sources)
{
    dataSources = std::move(sources);
}
void SourceSelectionView::ClearSources()
{
    dataSources.clear();
}
void SourceSelectionView::UpdateStartButton() {}
void SourceSelectionView::paint(juce::Graphics&) {}
void SourceSelectionView::paintOverChildren(juce::Graphics& g)
{
    ComponentFileDropTarget::paintOverChildren(g);
}
void SourceSelectionView::resized() {}
bool SourceSelectionView::isInterestedInFileDrag(const juce::StringArray&)
{
    return false;
}
void SourceSelectionView::filesDropped(const juce::StringArray& files, int x, int y)
{
    ComponentFileDropTarget::filesDropped(files, x, y);
}
void SourceSelectionView::buttonClicked(juce::Button*) {}
void SourceSelectionView::timerCallback() {}
void SourceSelectionView::OnItemSelectionChanged() {}
void SourceSelectionView::OnItemDoubleClicked() {}
void SourceSelectionView::OnItemRightClicked() {}

} // namespace orle
