#pragma once

// A UI port that shows nothing and answers every question as Escape would, for runs without a user: benchmarks,
// fuzzing, drawing forms.

#include "base/ui_port.h"

namespace ql {

class SilentUi : public UiPort {
public:
    int message(const Message&) override { return kAnswerEscape; }
    bool patientForm(PatientFormData&) override { return true; }
    void listLine(std::string_view) override {}
    std::size_t listSize() const override { return 0; }
    void listTrimFront(std::size_t) override {}
    void setLamp(std::string_view, Colour) override {}
    void setLabel(std::string_view, std::string_view, Colour, Colour) override {}
    void setChecked(std::string_view, bool) override {}
    void beep() override {}
    void bringToFront() override {}
};

} // namespace ql
