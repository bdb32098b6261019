#pragma once

#include "base/ui_port.h"

#include <ostream>
#include <string>
#include <vector>

namespace ql {

// The service without a window: every message becomes one UTF-8 line on the error stream, every question is
// answered as Escape would, the patient form is taken as proposed. The packet list is kept in memory and each new
// line is logged too.
class HeadlessUi : public UiPort {
public:
    explicit HeadlessUi(std::ostream& err) : m_err(err) {}

    int message(const Message& msg) override;
    bool patientForm(PatientFormData& data) override;
    void listLine(std::string_view line) override;
    std::size_t listSize() const override { return m_list.size(); }
    void listTrimFront(std::size_t count) override;
    void setLamp(std::string_view, Colour) override {}
    void setLabel(std::string_view, std::string_view, Colour, Colour) override {}
    void setChecked(std::string_view, bool) override {}
    void beep() override {}
    void bringToFront() override {}

    const std::vector<std::string>& list() const { return m_list; }

private:
    std::ostream& m_err;
    std::vector<std::string> m_list;
};

} // namespace ql
