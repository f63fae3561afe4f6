// The job dialogs of the worker, shown on the UI thread: each call hands the
// dialog to the UI thread through the frame link and waits for the answer.
// Once the window is closing, every dialog answers "closed" at once.
#pragma once

#include "app/gui_frame_link.h"
#include "app/prompts.h"
#include "engine/job_dialogs.h"

namespace quandrel {

class GuiJobDialogs final : public JobDialogs {
public:
    GuiJobDialogs(GuiFrameLink& link, AppPrompts& prompts, wxWindow* parent)
        : link_(link), prompts_(prompts), parent_(parent) {}

    int ShowLogDetail(AppState& app, bool mysql8) override {
        return static_cast<int>(link_.RunOnUi([&] { return prompts_.LogDetail(parent_, app, mysql8); }));
    }
    int ShowSaveAs(AppState& app) override {
        return static_cast<int>(link_.RunOnUi([&] { return prompts_.SaveAs(parent_, app); }));
    }
    void ShowResultBox(const std::string& message, const std::string& title) override {
        link_.RunOnUi([&] {
            prompts_.ResultBox(parent_, message, title);
            return std::intptr_t{0};
        });
    }

private:
    GuiFrameLink& link_;
    AppPrompts& prompts_;
    wxWindow* parent_;
};

}  // namespace quandrel
