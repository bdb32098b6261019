/*
 * Reads the LDT writers' settings into an `LdtOptions` value and keeps it per thread until the
 * settings version changes. Two helpers the writers share sit beside it: the default split of a
 * reference text into two bounds, and the request ident generated from the clock.
 */
#include "export/export_input.h"

#include "base/calendar.h"
#include "base/text.h"

#include <cmath>
#include <cstdio>

namespace ql::writer {

namespace {

LdtOptions readLdtOptionsNow(const Settings& s) {
    LdtOptions o;
    o.charset = static_cast<int>(s.integer(Key::P9106));
    // The order of this table is the order of the header record's lines.
    const std::pair<const char*, Key> header[] = {
        {"9212", Key::P9212}, {"0201", Key::P0201}, {"0203", Key::P0203}, {"0212", Key::P0212},
        {"0211", Key::P0211}, {"0205", Key::P0205}, {"0215", Key::P0215}, {"0216", Key::P0216},
        {"8300", Key::P8300}, {"0101", Key::P0101}, {"9106", Key::P9106}, {"8312", Key::P8312},
    };
    // A missing [8220] value is "0" here, whatever the key's general default.
    auto value8220 = [&](Key k) { return s.stored(k).value_or("0"); };
    for (const auto& [fk, key] : header)
        o.header.emplace_back(fk, value8220(key));
    // The declared character set is the one the contents are converted to.
    o.header[10].second = std::to_string(o.charset);
    o.recordType = s.text(Key::SatzartLDT);
    o.fk8405 = s.on(Key::P8405);
    o.fk8311 = s.on(Key::P8311);
    o.fk8310 = s.on(Key::P8310);
    o.p4gleichO4 = s.on(Key::P4gleichO4);
    o.customerNumber = text::trim(s.text(Key::Kundennummer));
    // The LDT 3.0 address values take the same "0" default for a missing value as the header
    // lines.
    o.labName = value8220(Key::P8300);
    o.street = value8220(Key::P0205);
    o.postcode = value8220(Key::P0215);
    o.city = value8220(Key::P0216);
    o.bsnr = value8220(Key::P0203);
    o.lanr = value8220(Key::P0201);
    o.houseNumber = value8220(Key::P3109);
    o.r8411 = s.on(Key::R8411);
    o.r8480 = s.on(Key::R8480);
    o.r8490 = s.on(Key::R8490);
    o.r8490a = s.on(Key::R8490a);
    o.r8420a8480 = s.on(Key::R8420a8480);
    o.treshold = s.on(Key::Treshold);
    o.ldtAd = s.on(Key::LDT_aD);
    o.dateTime8311 = s.on(Key::DateTime8311);
    o.autonr = s.on(Key::Autonr);
    o.beides = s.on(Key::Beides);
    o.lz = s.on(Key::LZ);
    o.leer8420 = s.on(Key::Leer8420);
    o.ohne842021 = s.on(Key::Ohne842021);
    o.leereSaetzeLoeschen = s.on(Key::LeereSaetzeLoeschen);
    o.kom13 = s.on(Key::Kom13LDT);
    o.norm1 = s.on(Key::Norm1);
    o.kPatient = s.on(Key::KPatient);
    o.pPatient = s.on(Key::PPatient);
    o.bgFall = s.on(Key::BGFall);
    o.kestrel = s.on(Key::Kestrel);
    o.pidKontrolle = s.on(Key::PIDKontrolle);
    o.ldt3 = s.on(Key::LDT3_0);
    return o;
}

} // namespace

LdtOptions readLdtOptions(const Settings& s) {
    // Read once per version of the settings file: every packet asks, the file rarely changes. A version number
    // belongs to one reading of one file, so it alone tells whether the kept options still hold.
    thread_local std::uint64_t keptVersion = 0;
    // Every thread reads and keeps its own copy, so no lock is shared. Each call returns a copy of
    // the kept options.
    thread_local LdtOptions kept;
    const std::uint64_t version = s.version();
    if (version != keptVersion) {
        kept = readLdtOptionsNow(s);
        keptVersion = version;
    }
    return kept;
}

// ";" and "+" become spaces, so "3.5;5.0" gives {"3.5", "5.0"} and "ab+10" gives {"ab", "10"}.
// With fewer than two words, both bounds are empty.
std::pair<std::string, std::string> plainBounds(const std::string& spec) {
    std::string words = text::replaceAll(text::replaceAll(spec, ";", " "), "+", " ");
    if (text::wordCount(words) < 2)
        return {};
    return {text::word(words, 1), text::word(words, 2)};
}

std::string generatedIdent(const DateTime& now) {
    long long days = calendar::dayNumber(now) - calendar::dayNumber(1980, 1, 1);
    // Whole seconds only; 23:59:59 rounds to 65535, so the fraction never carries into the next
    // day.
    double fraction = (now.hour * 3600.0 + now.minute * 60.0 + now.second) / 86400.0;
    long long number = days * 65536 + std::llround(fraction * 65536.0);
    char buf[32];
    // The number is padded with spaces, not zeros. Noon of day 1 gives 65536 + 32768 = 0x18000,
    // written as "   18000".
    std::snprintf(buf, sizeof buf, "%8llx", static_cast<unsigned long long>(number));
    return buf;
}

} // namespace ql::writer
