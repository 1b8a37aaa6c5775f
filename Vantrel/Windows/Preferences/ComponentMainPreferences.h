#pragma once

#include "Windows/Preferences/ComponentFeedbackPreferences.h"
#include "Windows/Preferences/ComponentGeneralPreferences.h"
#include "Windows/Preferences/ComponentNetworkPreferences.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace orle
{

class PreferencesHost;

// The content of the preferences window: the list of pages ("General", "Network", "Feedback") on the left, the
// selected page's title in the header strip above the page, and the selected page; the other pages stay hidden.
// Choosing a row shows its page; a selection of no row (a click beside the rows) keeps the page shown, so one page
// is always visible, and the page chosen last is still shown when the window opens again.
//
// Owns the list, the title and the three pages (members). Points to the host only to hand it to the pages. GUI
// thread only.
class ComponentMainPreferences : public juce::Component, public juce::ListBoxModel
{
public:
    static constexpr int kPageCount = 3;

    explicit ComponentMainPreferences(PreferencesHost& host);
    ~ComponentMainPreferences() override;

    ComponentMainPreferences(const ComponentMainPreferences&) = delete;
    ComponentMainPreferences& operator=(const ComponentMainPreferences&) = delete;

    // With W and H the size, h = min(H, 42) and w = min(W, 160): the list (0, h, w, H - h), the title
    // (w + 12, 0, W - w - 12, h), every page (172, 66, W - 184, H - 90), extents clipped at 0.
    void resized() override;
    // The header above the list in "Layer2", the header beside it in "secondaryColor", the rest in "Layer0".
    void paint(juce::Graphics& graphics) override;

    [[nodiscard]] int getNumRows() override;
    // The page name in bold, right-aligned 12 pixels from the row's right edge, a selected row on "Layer5".
    void paintListBoxItem(int rowNumber, juce::Graphics& graphics, int width, int height, bool rowIsSelected) override;
    // Shows the page of lastRowSelected and its title; a negative row (nothing selected) changes nothing.
    void selectedRowsChanged(int lastRowSelected) override;

    [[nodiscard]] juce::ListBox& GetPageList() { return m_pageList; }
    [[nodiscard]] juce::Label& GetTitle() { return m_title; }
    [[nodiscard]] ComponentGeneralPreferences& GetGeneralPage() { return m_generalPage; }
    [[nodiscard]] ComponentNetworkPreferences& GetNetworkPage() { return m_networkPage; }
    [[nodiscard]] ComponentFeedbackPreferences& GetFeedbackPage() { return m_feedbackPage; }
    // The page of a list row (0 to 2), null for any other row.
    [[nodiscard]] juce::Component* GetPage(int row) const;

private:
    juce::ListBox m_pageList;
    juce::Label m_title;
    ComponentGeneralPreferences m_generalPage;
    ComponentNetworkPreferences m_networkPage;
    ComponentFeedbackPreferences m_feedbackPage;
    const std::array<juce::String, kPageCount> m_pageNames;
    const std::array<juce::String, kPageCount> m_pageTitles;
    const std::array<juce::Component*, kPageCount> m_pages; // the members above, in list order
};

} // namespace orle
