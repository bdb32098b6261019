#pragma once

// The label printing pseudo device "Barcode-Druck": its packets are print jobs of the practice software that carry
// a patient number. This file holds the pure parts: reading the patient number, the record set that documents the
// job, and the argument vector of the label tool. Starting the tool and checking its result belong to the
// evaluation (evaluation/label_job.h).

#include "converters/converter.h"

#include <string>
#include <string_view>
#include <vector>

namespace ql::conv::label {

inline constexpr std::string_view kClassName = "Barcode-Druck";

// The patient number of a print job: every line whose characters 4 to 7 are "3000" or "3600" supplies it (from
// character 8 up to the first "-" of the line, or characters 8 to 87 without one, trimmed); the last such line wins.
// Empty when the packet holds none.
std::string patientNumber(const Lines& lines);

// The content of the patient number file: the number trimmed and left-padded with "0" to 8 characters.
std::string paddedPatientNumber(std::string_view number);

// The label count as the job uses it: a whole number from 1 to 99, anything else counts as 1.
int labelCount(std::string_view stored);

// "Etikett" for one label, "Etiketten" otherwise.
std::string unitFor(int count);

// "yyyymmddhhnnss" from the packet time "dd.mm.yyyy hh:nn:ss".
std::string compactPacketTime(std::string_view packetTime);

// The record set that documents a print job (header, patient, order, result with the label count, terminator).
Lines jobRecords(std::string_view patientNumber, int count, std::string_view packetTime);

// Converter of the class: appends the job's record set below the received lines (a packet that already begins with
// the job's header, one that is evaluated again, is passed on unchanged). The count comes from
// `input.labelCount`.
ConvertResult convertLabelPrint(Lines lines, const ConvertInput& input);

// Size letter of a label roll: "DK-11221" S, "DK-11204" M, "DK-11209" L; empty for another roll.
std::string sizeLetter(std::string_view roll);

struct ToolOptions {
    std::string numberFile; // name of the patient number file, relative to the tool's working directory
    int count = 1;
    std::string accessCode; // empty: "-p" is left out
    bool cutEach = false;
    std::string model;
    std::string roll;
    std::string barcodeType; // "0" or empty: "-t" is left out
    std::string printer;     // print queue for our own tool; empty: "-d" is left out
};

// The arguments after the program name:
// -f FILE -a COUNT [-p CODE] [-c] [-m MODEL] [-s SIZE] [-t TYPE] [-d PRINTER]
std::vector<std::string> toolArguments(const ToolOptions& options);

} // namespace ql::conv::label
