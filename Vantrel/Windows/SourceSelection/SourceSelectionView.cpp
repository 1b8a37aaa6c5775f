/*
 * Shows the source-selection screen: a tree of saved sessions and applications, a scanning-status
 * line, and buttons to open the sampler, toggle the example, import a trace and start.
 * SetDataSources sorts the incoming list and keeps the rows that still match. It inserts rows for
 * new entries at their sorted place and schedules a scroll to a row of interest. Trace-file
 * entries stay in dataSources but never get rows; they appear in the import menu. Selection
 * changes drive the "GO!" button. Starting, double-clicking, importing and deleting post events to
 * the enclosing event sink. Popup menus and the file chooser can be replaced by injected runners.
 */
#include "Windows/SourceSelection/SourceSelectionView.h"

#include "App/EventSink.h"
#include "Core/File.h"
#include "Panels/EnclosingSink.h"
#include "Theme/UITheme.h"
#include "Windows/SourceSelection/SourceSorter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace orle
{
namespace
{

using Kind = AvailableDataSource::Kind;

// The scanning line grows by one dot per tick and starts over after three.
constexpr std::array<const char*, 4> kScanningTexts = {
    "Scanning For More Applications",
    "Scanning For More Applications.",
    "Scanning For More Applications..",
    "Scanning For More Applications...",
};
// The right-hand text of every source that is not a remote application.
constexpr const char* kLocalHostText = "(local)";
constexpr float kRowFontHeight = 14.0f;
constexpr float kTitleFontHeight = 40.0f;
// Two ticks a second, so the four scanning texts cycle every two seconds.
constexpr int kTimerPeriodMs = 500;

// Layout of the view, in pixels.
constexpr int kTitleBandHeight = 143;
constexpr int kBottomGap = 30;
constexpr int kMinimumColumnWidth = 400;
constexpr int kStartBlockHeight = 150;
constexpr int kStartBlockWidth = 400;
constexpr int kStartButtonInset = 25;
constexpr int kTreeMaximumHeight = 167;
constexpr int kScanLabelHeight = 50;
constexpr int kButtonHeight = 24;
constexpr int kButtonMargin = 10;
// Button rows are measured from the tree's bottom: the 50-pixel scan label leaves 10 pixels before
// the first row, and the second starts 20 pixels after the first row's 24.
constexpr int kFirstButtonRow = 60;
constexpr int kSecondButtonRow = 104;
constexpr int kTitleTop = 50;

// Row layout: the texts keep 8 pixels from the row's ends and from each other.
constexpr int kRowTextMargin = 8;
// 8 at each end plus 8 between the two texts.
constexpr int kRowWidthPadding = 24;

// Rounded up so that a width taken from here is never narrower than the drawn string.
int TextWidth(const juce::Font& font, const juce::String& text)
{
    return static_cast<int>(std::ceil(font.getStringWidthFloat(text)));
}

// Theme colours are stored as 32-bit ARGB values.
juce::Colour ThemeColour(uint32_t argb)
{
    return juce::Colour(argb);
}

// The name a row shows on the left and what it shows on the right: where the source runs.
struct RowTexts
{
    juce::String left;
    juce::String right;
};

// fullPath selects the whole path of a saved session for width measurement; painting uses the
// short name.
RowTexts GetRowTexts(const AvailableDataSource& source, bool fullPath)
{
    switch(source.kind)
    {
        case Kind::SavedSession:
        {
            if(fullPath)
            {
                return {juce::String::fromUTF8(source.path.c_str()), kLocalHostText};
            }
            const File file(source.path);
            // An archive "run1.vtr" shows as "run1"; a folder shows its own name.
            const String name = file.IsDirectoryPath() ? file.GetFolderName() : file.GetFileNameWithoutExtension();
            return {juce::String::fromUTF8(name.c_str()), kLocalHostText};
        }
        case Kind::LocalApplication:
            return {juce::String::fromUTF8(source.applicationName.c_str()), kLocalHostText};
        case Kind::RemoteApplication:
            return {juce::String::fromUTF8(source.applicationName.c_str()),
                    juce::String::fromUTF8(source.hostName.c_str())};
        // Both kinds give empty texts; trace files never get a row in SetDataSources.
        case Kind::TraceFile:
        case Kind::SamplingSession:
            break;
    }
    return {};
}

} // namespace

TreeViewItemDataSource::TreeViewItemDataSource(Listener& itemListener, AvailableDataSource itemSource)
    : listener(&itemListener)
    , source(std::move(itemSource))
    , font(kRowFontHeight)
{
}

// Example: a left text 200 wide and a right text 40 wide need 264 pixels.
int TreeViewItemDataSource::GetRequiredWidth() const
{
    const RowTexts texts = GetRowTexts(source, true);
    return TextWidth(font, texts.right) + TextWidth(font, texts.left) + kRowWidthPadding;
}

void TreeViewItemDataSource::paintItem(juce::Graphics& g, int width, int height)
{
    const UITheme& theme = UITheme::GetInstance();
    if(isSelected())
    {
        g.setColour(ThemeColour(theme.layerColors[5]));
        g.fillRect(0, 0, width, height);
    }

    g.setFont(font);
    const juce::Rectangle<int> area(kRowTextMargin, 0, std::max(0, width - 2 * kRowTextMargin), height);
    const RowTexts texts = GetRowTexts(source, false);
    g.setColour(ThemeColour(source.kind == Kind::SavedSession ? theme.secondaryColor : theme.primaryColor));

    // The right text is measured first and kept whole, so on a narrow row the host survives and
    // the name is clipped. With width 300 and a right text of 40, the host sits at x 252 to 292
    // and the name gets x 8 to 244.
    const int rightWidth = std::min(TextWidth(font, texts.right), area.getWidth());
    g.drawText(texts.right, area.getRight() - rightWidth, 0, rightWidth, height, juce::Justification::centredRight,
               true);
    g.drawText(texts.left, area.getX(), 0, std::max(0, area.getWidth() - rightWidth - kRowTextMargin), height,
               juce::Justification::centredLeft, true);

    // The one-pixel separator at the row's bottom is skipped on a zero width.
    if(width > 0)
    {
        g.setColour(ThemeColour(theme.layerColors[6]));
        g.fillRect(0, height - 1, width, 1);
    }
}

void TreeViewItemDataSource::itemClicked(const juce::MouseEvent& event)
{
    // The row is selected, clearing the others, before a right click is reported, so
    // OnItemRightClicked finds this row as the first selected one.
    setSelected(true, true);
    if(event.mods.isRightButtonDown())
    {
        listener->OnItemRightClicked();
    }
}

void TreeViewItemDataSource::itemDoubleClicked(const juce::MouseEvent&)
{
    listener->OnItemDoubleClicked();
}

// The flag is ignored; the start button reads the tree's current selection.
void TreeViewItemDataSource::itemSelectionChanged(bool)
{
    listener->OnItemSelectionChanged();
}

SourceSelectionView::SourceSelectionView()
    : ComponentFileDropTarget(UITheme::GetInstance())
    , scanLabel({}, TRANS(kScanningTexts[3]))
    , samplerButton(TRANS("Open Sampler"))
    , exampleButton(TRANS("Launch Example"))
    , importButton(TRANS("Import Trace"))
    , startButton(TRANS("GO!"))
{
    const UITheme& theme = UITheme::GetInstance();

    tree.setColour(juce::TreeView::backgroundColourId, ThemeColour(theme.layerColors[1]));
    // No indent and a hidden root make the rows read as a flat list.
    tree.setIndentSize(0);
    tree.setRootItemVisible(false);
    tree.setRootItem(&rootItem);
    addAndMakeVisible(tree);

    scanLabel.setJustificationType(juce::Justification::centred);
    scanLabel.setColour(juce::Label::textColourId, ThemeColour(theme.primaryColor).darker(0.9f));
    scanLabel.setColour(juce::Label::backgroundColourId, ThemeColour(theme.layerColors[1]));
    addAndMakeVisible(scanLabel);

    for(juce::TextButton* button : {&samplerButton, &exampleButton, &importButton})
    {
        button->setColour(juce::TextButton::buttonColourId, ThemeColour(theme.layerColors[6]));
        button->setColour(juce::TextButton::textColourOffId,
                          ThemeColour(button == &importButton ? theme.secondaryColor : theme.primaryColor));
        button->setColour(juce::ComboBox::outlineColourId, juce::Colour());
        button->addListener(this);
        addAndMakeVisible(*button);
    }

    startButton.setColour(juce::ComboBox::outlineColourId, juce::Colour());
    startButton.addListener(this);
    addAndMakeVisible(startButton);
    // The look-and-feel's colour is captured before any theme colour is set, so UpdateStartButton
    // can restore it.
    defaultStartButtonColour = startButton.findColour(juce::TextButton::buttonColourId);
    startButton.setEnabled(false);

    startTimer(kTimerPeriodMs);
}

SourceSelectionView::~SourceSelectionView()
{
    // Stopped first so no tick touches the label during teardown.
    stopTimer();
    // The rows tell this view of their selection while they go, so they go while it is whole.
    tree.setRootItem(nullptr);
    rootItem.clearSubItems();
}

void SourceSelectionView::SetMenuRunner(MenuRunner runner)
{
    m_menuRunner = std::move(runner);
}

void SourceSelectionView::SetFileChooserRunner(FileChooserRunner runner)
{
    m_fileChooserRunner = std::move(runner);
}

void SourceSelectionView::SetDataSources(std::vector<AvailableDataSource> sources)
{
    // Sorting before the comparison means an unchanged set in a new order does nothing, and
    // selection and scroll stay.
    SourceSorter().Sort(sources);
    if(sources == dataSources)
    {
        return;
    }
    dataSources = std::move(sources);

    // Walks backwards so that removing a row does not shift the indices still to be visited. Rows
    // that are not data rows, or whose source left the list, are deleted.
    for(int index = rootItem.getNumSubItems() - 1; index >= 0; --index)
    {
        const TreeViewItemDataSource* row = GetRow(index);
        if(row == nullptr || std::find(dataSources.begin(), dataSources.end(), row->GetSource()) == dataSources.end())
        {
            rootItem.removeSubItem(index, true);
        }
    }

    // The rows left are in list order already; each entry without a row gets one just after the row of the entry
    // before it, which is its sorted place even when the list names an entry twice.
    int nextRow = 0;
    std::optional<AvailableDataSource> scrollTarget;
    // Example: rows [A, C] and list [A, B, C]. A is found at 0, so nextRow is 1. B is inserted at
    // 1, so nextRow is 2. C is found at 2.
    for(const AvailableDataSource& source : dataSources)
    {
        if(source.kind == Kind::TraceFile)
        {
            continue;
        }
        int existing = -1;
        for(int index = 0; index < rootItem.getNumSubItems(); ++index)
        {
            // Every remaining row is a data row, since the loop above deleted the others.
            if(GetRow(index)->GetSource() == source)
            {
                existing = index;
                break;
            }
        }
        if(existing >= 0)
        {
            nextRow = existing + 1;
            continue;
        }
        // The root item takes ownership of the new row.
        auto* row = new TreeViewItemDataSource(*this, source);
        rootItem.addSubItem(row, nextRow);
        ++nextRow;
        // A new local application is scrolled to only while nothing is selected; a later one
        // replaces an earlier one, and a selection overrides both.
        if(source.kind == Kind::LocalApplication && tree.getNumSelectedItems() == 0)
        {
            scrollTarget = source;
        }
    }

    if(const TreeViewItemDataSource* selected = GetFirstSelectedRow())
    {
        scrollTarget = selected->GetSource();
    }
    if(scrollTarget.has_value())
    {
        ScrollToRowLater(*scrollTarget);
    }

    // The column width follows the widest row, so layout is redone after the rows change.
    resized();
    UpdateStartButton();
}

// Clearing without the comparison means a following SetDataSources with the same list rebuilds the
// rows.
void SourceSelectionView::ClearSources()
{
    dataSources.clear();
    rootItem.clearSubItems();
    UpdateStartButton();
}

void SourceSelectionView::UpdateStartButton()
{
    if(tree.getNumSelectedItems() > 0)
    {
        startButton.setEnabled(true);
        // The theme's good colour marks "GO!" as ready; without a selection the captured default
        // returns.
        startButton.setColour(juce::TextButton::buttonColourId, ThemeColour(UITheme::GetInstance().goodColor));
    }
    else
    {
        startButton.setEnabled(false);
        startButton.setColour(juce::TextButton::buttonColourId, defaultStartButtonColour);
    }
}

void SourceSelectionView::paint(juce::Graphics& g)
{
    const UITheme& theme = UITheme::GetInstance();
    g.fillAll(ThemeColour(theme.layerColors[0]));
    g.setColour(ThemeColour(theme.primaryColor));
    g.setFont(juce::Font(kTitleFontHeight));
    g.drawText(TRANS("Select Source"), 0, kTitleTop, getWidth(), std::max(0, getHeight() - kTitleTop),
               juce::Justification::centredTop, true);
}

void SourceSelectionView::paintOverChildren(juce::Graphics& g)
{
    // Drawn over the children so the tree cannot cover the line above the scan label; skipped
    // before layout gives the label a width.
    if(scanLabel.getWidth() > 0)
    {
        g.setColour(ThemeColour(UITheme::GetInstance().layerColors[6]));
        g.fillRect(scanLabel.getX(), scanLabel.getY() - 1, scanLabel.getWidth(), 1);
    }
    // The base class paints after the line, so its drop highlight lies on top.
    ComponentFileDropTarget::paintOverChildren(g);
}

void SourceSelectionView::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    // Example at 800 x 600 with the widest row under 400: titleBand 143 and rest 427, and the
    // column is 400 wide at x 200. The start button is at (225, 445), 350 x 100. The tree is at y
    // 143 and is 167 tall. The scan label spans y 310 to 360, and the button rows are at y 370 and
    // 414.
    const int titleBand = std::min(height, kTitleBandHeight);
    const int belowTitle = height - titleBand;
    const int rest = belowTitle - std::min(kBottomGap, belowTitle);

    int widestRow = 0;
    for(int index = 0; index < rootItem.getNumSubItems(); ++index)
    {
        if(const TreeViewItemDataSource* row = GetRow(index))
        {
            widestRow = std::max(widestRow, row->GetRequiredWidth());
        }
    }
    const int need = std::max(kMinimumColumnWidth, widestRow + getLookAndFeel().getDefaultScrollbarWidth());
    const int margin = std::max(0, width - need) / 2;
    const int column = width - 2 * margin;

    const int startBlock = std::min(kStartBlockHeight, rest);
    // A column wider than 400 keeps the start block 400 wide and centred in it.
    const int narrowing = std::max(0, column - kStartBlockWidth) / 2;
    const int startX = margin + narrowing;
    const int startWidth = column - 2 * narrowing;
    startButton.setBounds(startX + kStartButtonInset, titleBand + rest - startBlock + kStartButtonInset,
                          std::max(0, startWidth - 2 * kStartButtonInset),
                          std::max(0, startBlock - 2 * kStartButtonInset));

    tree.setBounds(margin, titleBand, column, std::min(rest - startBlock, kTreeMaximumHeight));
    const int treeBottom = tree.getBottom();
    scanLabel.setBounds(margin, treeBottom, column, kScanLabelHeight);

    const int half = column / 2;
    samplerButton.setBounds(margin + kButtonMargin, treeBottom + kFirstButtonRow, std::max(0, half - 2 * kButtonMargin),
                            kButtonHeight);
    importButton.setBounds(margin + half + kButtonMargin, treeBottom + kFirstButtonRow,
                           std::max(0, column - half - 2 * kButtonMargin), kButtonHeight);
    exampleButton.setBounds(margin + kButtonMargin, treeBottom + kSecondButtonRow,
                            std::max(0, half - 2 * kButtonMargin), kButtonHeight);
}

bool SourceSelectionView::isInterestedInFileDrag(const juce::StringArray& files)
{
    // Only a drag of exactly one ".json" file is accepted.
    return files.size() == 1 && files[0].endsWith(".json");
}

void SourceSelectionView::filesDropped(const juce::StringArray& files, int x, int y)
{
    // The base class handles its part of the drop before the file is imported.
    ComponentFileDropTarget::filesDropped(files, x, y);
    if(isInterestedInFileDrag(files))
    {
        ImportTraceFile(files[0]);
    }
}

void SourceSelectionView::buttonClicked(juce::Button* button)
{
    if(button == &samplerButton)
    {
        Post(std::make_unique<LaunchSampler>());
    }
    else if(button == &exampleButton)
    {
        Post(std::make_unique<ToggleExampleRunning>());
        // The button text follows this view's own count of clicks, not a report back from the
        // application.
        exampleRunning = !exampleRunning;
        exampleButton.setButtonText(exampleRunning ? TRANS("Stop Example") : TRANS("Launch Example"));
    }
    else if(button == &importButton)
    {
        OnImportClicked();
    }
    else if(button == &startButton)
    {
        if(const TreeViewItemDataSource* row = GetFirstSelectedRow())
        {
            Post(std::make_unique<SelectionCompleted>(row->GetSource()));
        }
    }
}

void SourceSelectionView::timerCallback()
{
    if(networkingEnabled)
    {
        const int widest = TextWidth(scanLabel.getFont(), TRANS(kScanningTexts[3]));
        // The left border puts the text where the full three-dot text would start when centred.
        // With a 400-wide label and a widest text of 260, the border is 70, so the dots grow
        // without the text moving.
        const juce::BorderSize<int> border(0, std::max(0, (scanLabel.getWidth() - widest) / 2), 0, 0);
        if(scanLabel.getBorderSize() != border)
        {
            scanLabel.setBorderSize(border);
            scanLabel.repaint();
        }
        // Repaints happen only when the border or justification actually changes.
        if(scanLabel.getJustificationType() != juce::Justification(juce::Justification::centredLeft))
        {
            scanLabel.setJustificationType(juce::Justification::centredLeft);
            scanLabel.repaint();
        }
        scanLabel.setText(TRANS(kScanningTexts[static_cast<size_t>(scanStep % 4)]), juce::dontSendNotification);
        ++scanStep;
    }
    else
    {
        // With networking off, the fixed message is centred and the scanning border removed.
        scanLabel.setBorderSize(juce::BorderSize<int>(0));
        scanLabel.setJustificationType(juce::Justification::centred);
        scanLabel.setText(TRANS("Networking Disabled"), juce::dontSendNotification);
    }
}

void SourceSelectionView::OnItemSelectionChanged()
{
    UpdateStartButton();
}

void SourceSelectionView::OnItemDoubleClicked()
{
    // A double click starts only when the start button would, that is with a selection.
    if(!startButton.isEnabled())
    {
        return;
    }
    if(const TreeViewItemDataSource* row = GetFirstSelectedRow())
    {
        Post(std::make_unique<SelectionCompleted>(row->GetSource()));
    }
}

void SourceSelectionView::OnItemRightClicked()
{
    const TreeViewItemDataSource* row = GetFirstSelectedRow();
    if(row == nullptr || row->GetSource().kind != Kind::SavedSession)
    {
        return;
    }
    // The menu runs a message loop, in which a refresh may replace the rows: what is deleted is this row's path,
    // taken before the menu shows.
    const std::string path = row->GetSource().path;
    juce::PopupMenu menu;
    menu.addItem(1, TRANS("Delete"));
    if(RunMenu(menu, juce::PopupMenu::Options().withMousePosition()) != 1)
    {
        return;
    }
    // An empty path would name the working folder.
    if(!path.empty())
    {
        // A failure is logged by the file layer; the next refresh shows the session again if it is still there.
        [[maybe_unused]] const bool deleted = File(path).DeleteFile();
    }
    // Posted whether or not the file went, and also for an empty path.
    Post(std::make_unique<TraceFileDeleted>(path));
}

void SourceSelectionView::Post(std::unique_ptr<UIEvent> event) const
{
    // Without an enclosing sink the event is dropped.
    if(EventSink* sink = FindEnclosingSink(*this))
    {
        sink->Post(std::move(event));
    }
}

int SourceSelectionView::RunMenu(juce::PopupMenu& menu, const juce::PopupMenu::Options& options) const
{
    // An injected runner, when set, replaces the modal showMenu call.
    return m_menuRunner ? m_menuRunner(menu, options) : menu.showMenu(options);
}

TreeViewItemDataSource* SourceSelectionView::GetRow(int index) const
{
    // Null for an index out of range or a row that is not a data row.
    return dynamic_cast<TreeViewItemDataSource*>(rootItem.getSubItem(index));
}

const TreeViewItemDataSource* SourceSelectionView::GetFirstSelectedRow() const
{
    return dynamic_cast<const TreeViewItemDataSource*>(tree.getSelectedItem(0));
}

void SourceSelectionView::ScrollToRowLater(const AvailableDataSource& source)
{
    // The tree places its rows in an update of its own, posted when rows come and go; a row's place is known only
    // after it, and this message runs after it.
    juce::MessageManager::callAsync(
        [view = juce::Component::SafePointer<SourceSelectionView>(this), source]
        {
            // The SafePointer turns null if the view was deleted before the message ran.
            if(view == nullptr)
            {
                return;
            }
            // The row is looked up again by its source because rows may have been replaced
            // meanwhile; if none matches, nothing scrolls.
            for(int index = 0; index < view->rootItem.getNumSubItems(); ++index)
            {
                TreeViewItemDataSource* row = view->GetRow(index);
                if(row != nullptr && row->GetSource() == source)
                {
                    view->tree.scrollToKeepItemVisible(row);
                    return;
                }
            }
        });
}

void SourceSelectionView::OnImportClicked()
{
    std::vector<AvailableDataSource> traceFiles;
    std::copy_if(dataSources.begin(), dataSources.end(), std::back_inserter(traceFiles),
                 [](const AvailableDataSource& source) { return source.kind == Kind::TraceFile; });

    if(!traceFiles.empty())
    {
        juce::PopupMenu menu;
        menu.addItem(1, TRANS("Browse"));
        menu.addSeparator();
        // Ids are index + 2, 1 being "Browse" and 0 a dismissed menu. With two trace files, result
        // 3 selects traceFiles[1].
        for(size_t index = 0; index < traceFiles.size(); ++index)
        {
            menu.addItem(static_cast<int>(index) + 2, juce::String::fromUTF8(traceFiles[index].path.c_str()));
        }
        // A one-pixel-high area at the button's top opens the menu at the button.
        const juce::Rectangle<int> target(importButton.getScreenX(), importButton.getScreenY(), importButton.getWidth(),
                                          1);
        const int result = RunMenu(menu, juce::PopupMenu::Options().withTargetScreenArea(target));
        if(result >= 2 && static_cast<size_t>(result - 2) < traceFiles.size())
        {
            Post(std::make_unique<SelectionCompleted>(traceFiles[static_cast<size_t>(result - 2)]));
            return;
        }
        if(result != 1)
        {
            return;
        }
    }

    FileRequest request;
    request.title = TRANS("Import Trace File");
    request.filters = "*.json";
    const File documents = File::GetSpecialLocation(SpecialLocation::UserDocuments);
    // The chooser starts in Documents only when that folder exists.
    if(!documents.GetPath().empty() && documents.Exists())
    {
        request.startFolder = juce::File(juce::String::fromUTF8(documents.GetPath().c_str()));
    }

    std::optional<juce::String> chosen;
    if(m_fileChooserRunner)
    {
        chosen = m_fileChooserRunner(request);
    }
    else
    {
        juce::FileChooser chooser(request.title, request.startFolder, request.filters);
        if(chooser.browseForFileToOpen())
        {
            chosen = chooser.getResult().getFullPathName();
        }
    }
    // A cancelled or empty choice imports nothing.
    if(chosen.has_value() && chosen->isNotEmpty())
    {
        ImportTraceFile(*chosen);
    }
}

void SourceSelectionView::ImportTraceFile(const juce::String& path)
{
    const std::string normalized = File::NormalizeSeparators(path.toStdString());
    // The entry is appended and the list re-applied. The trace file gets no row, but it then
    // appears in the import menu; importing the same path again lists it twice.
    dataSources.emplace_back(Kind::TraceFile, normalized);
    SetDataSources(dataSources);
    Post(std::make_unique<SelectionCompleted>(AvailableDataSource(Kind::TraceFile, normalized)));
}

} // namespace orle
