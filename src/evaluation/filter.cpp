#include "evaluation/filter.h"

#include "base/calendar.h"
#include "base/messages.h"
#include "base/record.h"
#include "base/settings.h"
#include "base/text.h"
#include "evaluation/first_pass.h"
#include "evaluation/stage_file.h"
#include "model/reference.h"
#include "platform/fs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace ql::eval {

namespace {

std::string dropLast(std::string_view s, std::size_t count) {
    return std::string(s.substr(0, s.size() >= count ? s.size() - count : 0));
}

// "dd.mm.yyyy" (first word of a date-time text) as a day number.
std::optional<long long> parseDottedDate(std::string_view s) {
    std::string d = text::word(s, 1);
    if (d.size() != 10 || d[2] != '.' || d[5] != '.')
        return std::nullopt;
    std::string day = d.substr(0, 2), month = d.substr(3, 2), year = d.substr(6, 4);
    if (!text::isDigits(day) || !text::isDigits(month) || !text::isDigits(year))
        return std::nullopt;
    int y = std::atoi(year.c_str()), m = std::atoi(month.c_str()), dd = std::atoi(day.c_str());
    if (!calendar::isValidDate(y, m, dd))
        return std::nullopt;
    return calendar::dayNumber(y, m, dd);
}

std::vector<std::string> readLines(const std::filesystem::path& file) {
    std::optional<std::string> bytes = platform::readFile(file);
    return bytes ? text::splitLines(*bytes) : std::vector<std::string>{};
}

// Alias time hhnn of a result: its own result time, else the packet's first result time, else the packet time.
std::string aliasTime(std::string_view resultLine, std::string_view firstResultTime, std::string_view packetTime) {
    std::string_view resultTime = rec::fieldView(resultLine, 12);
    if (resultTime.size() > 12)
        return text::mid(resultTime, 9, 4);
    if (!firstResultTime.empty())
        return std::string(firstResultTime);
    return text::mid(packetTime, 12, 2) + text::mid(packetTime, 15, 2);
}

// A test ident as a number for the lookups: its first seven characters in upper case and its length. Idents whose
// keys differ are different without regard to case; equal keys of idents up to seven characters mean equal idents.
std::uint64_t identKey(std::string_view ident) {
    // text::toUpper for every byte, looked up.
    static const std::array<unsigned char, 256> upper = [] {
        std::array<unsigned char, 256> table{};
        for (std::size_t c = 0; c < table.size(); ++c)
            table[c] = static_cast<unsigned char>(text::toUpper(static_cast<char>(c)));
        return table;
    }();
    std::uint64_t key = std::min<std::size_t>(ident.size(), 255);
    const std::size_t head = std::min<std::size_t>(ident.size(), 7);
    for (std::size_t i = 0; i < head; ++i)
        key |= static_cast<std::uint64_t>(upper[static_cast<unsigned char>(ident[i])]) << (8 * (i + 1));
    return key;
}

// The first candidate of each ident key, found by the key's hash: the rows of a test list look up the results of a
// packet without comparing each row with every result. Holds up to kSlots / 2 candidates; a packet with more is
// looked up by comparing.
class CandidateIndex {
public:
    static constexpr std::size_t kSlots = 256;

    // Adds candidate `index` with `key` unless an earlier one has the same key.
    void add(std::uint64_t key, int index) {
        std::size_t slot = slotOf(key);
        while (m_index[slot] >= 0) {
            if (m_keys[slot] == key)
                return;
            slot = (slot + 1) % kSlots;
        }
        m_keys[slot] = key;
        m_index[slot] = index;
    }
    // The first candidate with `key`, or -1.
    int find(std::uint64_t key) const {
        for (std::size_t slot = slotOf(key); m_index[slot] >= 0; slot = (slot + 1) % kSlots)
            if (m_keys[slot] == key)
                return m_index[slot];
        return -1;
    }

private:
    static std::size_t slotOf(std::uint64_t key) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 56) % kSlots;
    }
    std::array<std::uint64_t, kSlots> m_keys{};
    std::array<int, kSlots> m_index = filled();
    static std::array<int, kSlots> filled() {
        std::array<int, kSlots> a{};
        a.fill(-1);
        return a;
    }
};

int countResults(const std::vector<std::string>& lines) {
    int n = 0;
    for (const auto& line : lines)
        if (rec::recordType(line) == 'R')
            ++n;
    return n;
}

} // namespace

namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr long long kLimit = 1'000'000'000'000'000; // 10^15: integers below have at most 15 digits

// n when `value` is the double nearest to n × 10^-decimals for an integer 0 < |n| < 10^15. Such a value reads as
// exactly that decimal in 15 significant digits (every decimal of at most 15 digits survives the way to the nearest
// double and back), so its digits are known without converting it to text.
std::optional<long long> asShortDecimal(double value, int decimals) {
    if (value == 0 || decimals < 0 || decimals > 15)
        return std::nullopt;
    const double scaled = value * kPowersOfTen[decimals];
    if (!(std::fabs(scaled) < static_cast<double>(kLimit)))
        return std::nullopt;
    const auto n = static_cast<long long>(scaled);
    if (static_cast<double>(n) != scaled || static_cast<double>(n) / kPowersOfTen[decimals] != value)
        return std::nullopt;
    return n;
}

// printf's "%.15g" of a value that is the nearest double to n × 10^-decimals (see asShortDecimal), written from n;
// nullopt where that form would have an exponent (below 0.0001).
std::optional<std::string> shortDecimalText(long long n, int decimals) {
    while (decimals > 0 && n % 10 == 0) {
        n /= 10;
        --decimals;
    }
    const bool negative = n < 0;
    char digits[24];
    const std::size_t count =
        static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, negative ? -n : n).ptr - digits);
    const auto places = static_cast<std::size_t>(decimals);
    if (places > 4 && count + 4 <= places)
        return std::nullopt;
    // Sign, "0." and leading zeros or the whole part, the decimals: at most 1 + 2 + 15 + 15 characters.
    char text[40];
    char* at = text;
    if (negative)
        *at++ = '-';
    if (count <= places) {
        *at++ = '0';
        *at++ = '.';
        at = std::fill_n(at, places - count, '0');
        at = std::copy(digits, digits + count, at);
    } else {
        at = std::copy(digits, digits + count - places, at);
        if (places > 0) {
            *at++ = '.';
            at = std::copy(digits + count - places, digits + count, at);
        }
    }
    return std::string(text, at);
}

} // namespace

std::string formatGeneral(double value) {
    if (value == 0)
        return "0"; // also for -0
    // Most values have a few decimals: their text comes from the integer of their digits.
    for (int decimals = 0; decimals <= 15; ++decimals) {
        if (const std::optional<long long> n = asShortDecimal(value, decimals)) {
            if (std::optional<std::string> text = shortDecimalText(*n, decimals))
                return std::move(*text);
            break;
        }
        if (std::fabs(value) * kPowersOfTen[decimals] >= static_cast<double>(kLimit))
            break;
    }
    // The same text as printf's "%.15g".
    char buf[64];
    std::string s(buf, std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15).ptr);
    // Exponent written as "E" followed by the exponent without "+" and without leading zeros.
    std::size_t e = s.find('e');
    if (e != std::string::npos) {
        std::string mantissa = s.substr(0, e);
        std::string exp = s.substr(e + 1);
        bool negative = !exp.empty() && exp[0] == '-';
        if (!exp.empty() && (exp[0] == '-' || exp[0] == '+'))
            exp.erase(0, 1);
        while (exp.size() > 1 && exp[0] == '0')
            exp.erase(0, 1);
        s = mantissa + "E" + (negative ? "-" : "") + exp;
    }
    return s;
}

double roundHalfEven(double value, int decimals) {
    if (!std::isfinite(value) || decimals < 0)
        return value;
    // A value that already reads as a decimal with these places is its own rounding.
    if (asShortDecimal(value, decimals))
        return value;
    // d.dddddddddddddde±x: the 15 significant digits the value reads as.
    // The same text as printf's "%.14e".
    char buf[64];
    *std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific, 14).ptr = '\0';
    char digitBuf[sizeof buf];
    std::size_t digitCount = 0;
    std::size_t i = 0;
    for (; buf[i] != '\0' && buf[i] != 'e'; ++i)
        if (buf[i] >= '0' && buf[i] <= '9')
            digitBuf[digitCount++] = buf[i];
    const std::string_view digits(digitBuf, digitCount);
    int exponent = std::atoi(buf + i + 1);
    // Digits kept: those before the point (exponent + 1) and the decimals.
    long long keep = static_cast<long long>(exponent) + 1 + decimals;
    if (keep >= static_cast<long long>(digits.size()))
        return value;
    bool negative = value < 0;
    if (keep < 0)
        return 0.0;
    const std::string_view kept = digits.substr(0, static_cast<std::size_t>(keep));
    const std::string_view rest = digits.substr(static_cast<std::size_t>(keep));
    bool up = false;
    if (rest[0] > '5') {
        up = true;
    } else if (rest[0] == '5') {
        bool beyondHalf = rest.find_first_not_of('0', 1) != std::string_view::npos;
        int lastKept = kept.empty() ? 0 : kept.back() - '0';
        up = beyondHalf || lastKept % 2 == 1;
    }
    long long n = 0;
    for (char c : kept)
        n = n * 10 + (c - '0');
    if (up)
        ++n;
    if (n == 0)
        return 0.0;
    // n × 10^-decimals as the double nearest to it. n has at most 15 digits and 10^0..10^22 are exact doubles, so
    // one correctly rounded division gives what reading the decimal text "ne-decimals" gives.
    if (decimals < static_cast<int>(std::size(kPowersOfTen))) {
        const double result = static_cast<double>(n) / kPowersOfTen[decimals];
        return negative ? -result : result;
    }
    // Beyond that the decimal text is read back.
    // A long long and an int always fit; the checks keep every write inside the buffer all the same.
    char* const last = buf + sizeof buf;
    char* end = buf;
    if (negative)
        *end++ = '-';
    auto written = std::to_chars(end, last - 4, n);
    if (written.ec != std::errc())
        return value;
    end = written.ptr;
    *end++ = 'e';
    *end++ = '-';
    written = std::to_chars(end, last - 1, decimals);
    if (written.ec != std::errc())
        return value;
    end = written.ptr;
    *end = '\0';
    double result = 0;
    if (std::from_chars(buf, end, result).ec != std::errc())
        return std::strtod(buf, nullptr); // out of range: strtod's infinity or zero
    return result;
}

namespace {

// The unit specification applied to one field value: the field's new text (nullopt: the field stays) and the unit,
// a view into the unit text given.
struct ConvertedValue {
    std::optional<std::string> value;
    std::string_view unit;
};

ConvertedValue convertValue(std::string_view fieldValue, std::string_view spec) {
    ConvertedValue out;
    std::optional<double> value = text::parseNumber(fieldValue);
    const std::string_view unit = text::trimView(spec);
    out.unit = unit;
    const std::size_t close = !unit.empty() && unit[0] == '[' ? unit.find(']') : std::string_view::npos;
    if (close != std::string_view::npos) {
        bool convert = false;
        int decimals = 2;
        char op = '\0';
        double factor = 0;
        if (value) {
            char d = unit.size() > 1 ? unit[1] : '\0';
            decimals = d >= '0' && d <= '9' ? d - '0' : 2;
            op = unit.size() > 2 ? unit[2] : '\0';
            if (close > 3 && (op == '+' || op == '-' || op == '*' || op == '/'))
                if (const std::optional<double> f = text::parseNumber(unit.substr(3, close - 3)))
                    factor = *f;
            convert = (op == '+' || op == '-' || op == '*' || op == '/') && factor != 0;
        }
        out.unit = unit.substr(close + 1);
        if (convert) {
            double v = *value;
            switch (op) {
            case '+':
                v += factor;
                break;
            case '-':
                v -= factor;
                break;
            case '*':
                v *= factor;
                break;
            default:
                v /= factor;
                break;
            }
            value = roundHalfEven(v, decimals);
        }
    }
    if (value && std::isfinite(*value)) {
        std::string t = formatGeneral(*value);
        if (t.size() < 3 && t.find('.') == std::string::npos)
            t += ".0";
        out.value = std::move(t);
    }
    return out;
}

} // namespace

UnitApplied applyUnitSpec(std::string_view line, std::size_t n, std::string_view spec) {
    ConvertedValue converted = convertValue(rec::fieldView(line, n), spec);
    return UnitApplied{converted.value ? rec::setField(line, n, *converted.value) : std::string(line),
                       std::string(converted.unit)};
}

std::optional<std::string> findFeeCode(std::string_view feeText, std::string_view prefix) {
    std::size_t at = feeText.find(prefix);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = feeText.substr(at + prefix.size());
    return std::string(rest.substr(0, rest.find(' ')));
}

std::string feeCodeFor(std::string_view feeText, const FeeChoice& choice) {
    std::string code;
    if (choice.statutory)
        if (auto c = findFeeCode(feeText, "LZK"))
            code = *c;
    if (choice.privatePatient)
        if (auto c = findFeeCode(feeText, "LZP"))
            code = *c;
    if (choice.occupational)
        if (auto c = findFeeCode(feeText, "LZB"))
            code = *c;
    return code;
}

FeeChoice currentFeeChoice(const Settings& settings, const RunningState& run) {
    if (run.feeChoice)
        return *run.feeChoice;
    return FeeChoice{settings.on(Key::KPatient), settings.on(Key::PPatient), settings.on(Key::BGFall)};
}

std::string runningNumber(const std::filesystem::path& file, std::string_view key, bool todayOnly,
                          const DateTime& now) {
    std::vector<std::string> lines = readLines(file);
    std::string base = dropLast(key, 4);
    long long today = calendar::dayNumber(now);
    std::size_t sameTest = 0;
    for (const auto& line : lines) {
        std::string first = rec::field(line, 1);
        std::string second = rec::field(line, 2);
        if (first + "|" + second == key)
            return rec::field(line, 3);
        if (first + "|" + dropLast(second, 4) != base)
            continue;
        if (todayOnly) {
            std::optional<long long> recorded = parseDottedDate(rec::field(line, 4));
            if (!recorded || *recorded != today)
                continue;
        }
        ++sameTest;
    }
    std::string number = std::to_string(sameTest + 1);
    lines.push_back(std::string(key) + "|" + number + "|" + formatDateTime(now));
    // A lost record only means the next measurement may get the same number again; the result itself goes on.
    (void)platform::writeFileAtomic(file, text::joinLines(lines));
    return number;
}

std::string noMatchQuestion() {
    return msgText(Msg::FilterNoMatchQuestion);
}

std::string noMatchReason() {
    return msgText(Msg::FilterNoMatch);
}

StageOutcome filterTests(CycleState& state, Env& env) {
    PacketModel& model = state.model;
    if (!state.snap.filter) {
        model.testCount = countResults(state.resultList);
        return StageOutcome::next();
    }

    std::vector<std::string> received = std::move(state.resultList);
    std::vector<std::string>& out = state.resultList;
    out.clear();

    // The first result time (hhnn) stands in for results that carry no time of their own.
    std::string firstResultTime;
    for (const auto& line : received) {
        if (line.starts_with("R|1|")) {
            std::string_view t = rec::fieldView(line, 12);
            if (t.size() > 12)
                firstResultTime = text::mid(t, 9, 4);
            break;
        }
    }

    // Header, patient, order and terminator records stay; results are taken over from the list below. Results are
    // looked for between the first order record and the terminator.
    // Each candidate with its test ident (field 3) and the ident's key, made once for the lookups of every list
    // row: names equal without regard to case are equal so.
    struct Candidate {
        std::string* line;
        std::string_view ident;
        std::uint64_t key;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(received.size());
    out.reserve(received.size());
    bool inOrder = false;
    for (auto& line : received) {
        char type = rec::recordType(line);
        // Moved over: these lines are not read again from `received` (candidates are result lines only).
        if (type == 'H' || type == 'P' || type == 'O' || type == 'L')
            out.push_back(std::move(line));
        if (type == 'O') {
            inOrder = true;
        } else if (type == 'L') {
            inOrder = false;
        } else if (type == 'R' && inOrder) {
            const std::string_view ident = rec::fieldView(line, 3);
            candidates.push_back({&line, ident, identKey(ident)});
        }
    }

    const bool norm = env.settings.on(Key::Norm1);
    const bool feeCodes = env.settings.on(Key::LZ);
    const FeeChoice choice = currentFeeChoice(env.settings, env.run);
    const bool rdwAsTest30 = state.snap.facts.rdwAsTest30;
    const bool handoverBdt = env.run.handover.active && state.snap.bdt;
    bool referencePresent = false;
    int count = 0;

    // One edited line for all rows, so that its room is taken once.
    rec::EditedLine line("");
    // The test list belongs to port 1.
    const std::vector<config::TestListRow> noRows;
    const auto& rows = state.port == 1 ? env.run.testList.rows() : noRows;
    // The candidate each row takes (-1: none), found before the rows are worked on, so that a candidate's line can
    // be handed on as the row's output when no later row takes it again.
    std::vector<int> rowMatch(rows.size(), -1);
    CandidateIndex index;
    const bool indexed = candidates.size() <= CandidateIndex::kSlots / 2;
    if (indexed)
        for (std::size_t c = 0; c < candidates.size(); ++c)
            index.add(candidates[c].key, static_cast<int>(c));
    std::vector<std::size_t> lastRowOf(candidates.size(), 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        if (!row.active())
            continue;
        if (norm && !text::trimView(row.reference).empty())
            referencePresent = true;
        // A row without a test ident names no test (an unedited list has 50 such rows marked "X").
        const std::string_view code = text::trimView(row.ident);
        if (code.empty())
            continue;
        const std::uint64_t codeKey = identKey(code);
        // The first candidate with the key, then (for idents the key does not hold whole) the first of it and those
        // after it that is the same ident.
        std::size_t c = 0;
        if (indexed) {
            const int first = index.find(codeKey);
            if (first < 0)
                continue;
            c = static_cast<std::size_t>(first);
        }
        for (; c < candidates.size(); ++c) {
            if (candidates[c].key == codeKey && (code.size() <= 7 || text::iequals(candidates[c].ident, code))) {
                rowMatch[r] = static_cast<int>(c);
                lastRowOf[c] = r;
                break;
            }
        }
    }

    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rowMatch[r] < 0)
            continue;
        const auto& row = rows[r];
        const std::string_view code = text::trimView(row.ident);
        std::string_view aliasText = text::trimView(row.alias);
        std::string_view unitSpec = text::trimView(row.unit);
        const std::string_view reference = norm ? text::trimView(row.reference) : std::string_view();

        // Some analysers send their RDW as test 30 and says in the packet which of the two it is.
        if (rdwAsTest30 && text::iequals(code, "test30")) {
            bool cv = state.rdwMode == 'C';
            aliasText = cv ? "RDW-CV" : "RDW-SD";
            unitSpec = cv ? "%" : "fL";
        }

        const auto matchIndex = static_cast<std::size_t>(rowMatch[r]);
        std::string* const match = candidates[matchIndex].line;
        line.reset(*match);
        if (!aliasText.empty() && aliasText != code) {
            const bool numbered = aliasText.ends_with("+N");
            if (!numbered && !aliasText.ends_with("+T")) {
                line.set(3, aliasText);
            } else {
                std::string alias = dropLast(aliasText, 2) + aliasTime(*match, firstResultTime, state.packetTime);
                if (numbered) {
                    std::string patientId = model.patientId;
                    if (patientId.empty() && handoverBdt)
                        patientId = env.run.handover.patientNumber;
                    if (!model.patientId.empty() || handoverBdt) {
                        std::string number = runningNumber(env.run.paths.dataDir / "param.num", patientId + "|" + alias,
                                                           handoverBdt, toLocal(env.clock.now()));
                        alias = dropLast(alias, 4) + "-" + number;
                    }
                }
                line.set(3, alias);
            }
        }

        if (!unitSpec.empty()) {
            if (unitSpec.find('[') != std::string_view::npos) {
                ConvertedValue converted = convertValue(line.field(4), unitSpec);
                if (converted.value)
                    line.set(4, *converted.value);
                line.set(5, converted.unit);
            } else {
                line.set(5, unitSpec);
            }
        }
        if (norm && !reference.empty())
            line.set(6, reference);
        if (feeCodes) {
            if (const std::string fee = feeCodeFor(row.feeCodes, choice); !fee.empty()) {
                line.appendEmptyFields(5);
                line.set(27, fee);
            }
        }

        // The received line is not read again after its last row: its room takes the output line.
        const auto at = out.empty() ? out.end() : out.end() - 1;
        if (lastRowOf[matchIndex] == r) {
            line.lineInto(*match);
            out.insert(at, std::move(*match));
        } else {
            out.insert(at, line.line());
        }
        ++count;
    }

    model.testCount = count;
    model.referenceValuesPresent = referencePresent;
    // The stage file documents the packet; failing to extend it does not stop the packet. Still in memory, it gets
    // the section and is written with the packet's outputs (or before the question below).
    if (state.stageText.unwritten)
        joinFilteredSection(state.stageText, state.resultList);
    else if (!env.run.paths.archiveDir.empty() && !state.baseName.empty())
        (void)appendFilteredSection(env.run.paths.archiveDir, state.baseName, state.resultList, &state.stageText);

    if (count == 0) {
        writeUnwrittenStage(state, env);
        int answer = env.ui.message(Message{noMatchQuestion(), "verwerfen", "abbrechen", MessageKind::Form});
        if (answer == kAnswerRight)
            return StageOutcome::pause();
        return StageOutcome::endWith(PacketEnd{conv::PacketExit::Error, noMatchReason()});
    }
    return StageOutcome::next();
}

} // namespace ql::eval
