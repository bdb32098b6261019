#pragma once

// Record editors of the first ASTM series: blood gas and electrolyte analysers ("Osmetech", "OPTI-R", "OPTI-CCATS",
// "OPTI-CCA-TS2", "GEM3000"), the immunoassay analyser "AQT90", the coagulation analyser "ACL7000", the chemistry
// analysers "COBAS" and "PICCOLO-Xpress", "ABX-ASTM" and "ABX-ESAT", the urine analyser "DocUReader", and
// "DATEI-ASTM" (ASTM files taken from a directory). Each edits the received records in place (see astm_edit.h).

#include "converters/astm_edit.h"
#include "converters/converter.h"

namespace ql::conv::astm {

// The editor tables, for tests and for the fuzz target.
extern const RecordEditor kOpti;
extern const RecordEditor kGem3000;
extern const RecordEditor kAqt90;
extern const RecordEditor kAcl7000;
extern const RecordEditor kCobas;
extern const RecordEditor kPiccoloXpress;
extern const RecordEditor kAbxAstm;
extern const RecordEditor kAbxEsat;
extern const RecordEditor kDocUReader;

// "Osmetech", "OPTI-R", "OPTI-CCATS" and "OPTI-CCA-TS2" share one converter; the class name decides the rest.
ConvertResult convertOpti(Lines lines, const ConvertInput& input);
ConvertResult convertGem3000(Lines lines, const ConvertInput& input);
ConvertResult convertAqt90(Lines lines, const ConvertInput& input);
ConvertResult convertAcl7000(Lines lines, const ConvertInput& input);
ConvertResult convertCobas(Lines lines, const ConvertInput& input);
ConvertResult convertPiccoloXpress(Lines lines, const ConvertInput& input);
ConvertResult convertAbxAstm(Lines lines, const ConvertInput& input);
ConvertResult convertAbxEsat(Lines lines, const ConvertInput& input);
ConvertResult convertDocUReader(Lines lines, const ConvertInput& input);
// No record edit pass: an empty packet is set aside as a packet without tests, any other passes unchanged.
ConvertResult convertDateiAstm(Lines lines, const ConvertInput& input);

} // namespace ql::conv::astm
