#pragma once

#include "base/ui_port.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ql::test {

// Records everything shown and answers questions from a queue (Escape when the queue is empty).
class ScriptedUi : public UiPort {
public:
    std::vector<Message> messages;
    std::deque<int> answers;
    std::vector<std::string> list;
    std::map<std::string, Colour, std::less<>> lamps;
    std::map<std::string, std::string, std::less<>> labels;
    std::map<std::string, Colour, std::less<>> labelBackgrounds;
    std::map<std::string, bool, std::less<>> checks;
    std::map<std::string, bool, std::less<>> enabled;
    int beeps = 0;
    int fronts = 0;
    int patientForms = 0;
    // Fills in the patient form; when unset the proposal is taken as it is.
    std::function<bool(PatientFormData&)> onPatientForm;

    int message(const Message& msg) override {
        messages.push_back(msg);
        if (answers.empty())
            return kAnswerEscape;
        int a = answers.front();
        answers.pop_front();
        return a;
    }
    bool patientForm(PatientFormData& data) override {
        ++patientForms;
        return onPatientForm ? onPatientForm(data) : true;
    }
    void listLine(std::string_view line) override { list.emplace_back(line); }
    std::size_t listSize() const override { return list.size(); }
    void listTrimFront(std::size_t count) override {
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(count, list.size())));
    }
    void setLamp(std::string_view name, Colour c) override { lamps[std::string(name)] = c; }
    void setLabel(std::string_view name, std::string_view text, Colour background, Colour) override {
        labels[std::string(name)] = std::string(text);
        labelBackgrounds[std::string(name)] = background;
    }
    void setChecked(std::string_view name, bool on) override { checks[std::string(name)] = on; }
    void setEnabled(std::string_view name, bool on) override { enabled[std::string(name)] = on; }
    void beep() override { ++beeps; }
    void bringToFront() override { ++fronts; }

    // Texts of all messages shown, in order.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& m : messages)
            out.push_back(m.text);
        return out;
    }
};

} // namespace ql::test
