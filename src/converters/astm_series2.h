#pragma once

// Record editors of the second ASTM series. Each edits the received records in place (see astm_edit.h).
//
// Haematology analysers (astm_series2_haematology.cpp): "Yumizen-H500", "Sysmex-XN-550" and "Sysmex-XN-1000" (one
// converter), "Sysmex-XS-1000", "Coulter-DxH", "ABX-Pentra-400" and "ABX-Pentra-MS-CRP".
//
// Urine, immunoassay, chemistry, HbA1c and blood gas analysers (astm_series2_lab.cpp): "Urisys-1100" and
// "Cobas-u-411" (one converter), "Aution-Eleven", "Aution-Max-AX4030", "Sysmex-UWAM-UF5000", "ACCESS", "PathFast",
// "Labgeo-PT10", "D-Concept", "Adams-HA8180" and "ABL-9".

#include "converters/astm_edit.h"
#include "converters/converter.h"

namespace ql::conv::astm {

// The editor tables, for tests and for the fuzz target.
extern const RecordEditor kYumizenH500;
extern const RecordEditor kSysmexXn;
extern const RecordEditor kSysmexXs1000;
extern const RecordEditor kCoulterDxh;
extern const RecordEditor kAbxPentra400;
extern const RecordEditor kAbxPentraMsCrp;

extern const RecordEditor kUrisys;
extern const RecordEditor kAutionEleven;
extern const RecordEditor kAutionMax;
extern const RecordEditor kSysmexUwam;
extern const RecordEditor kAccess;
extern const RecordEditor kPathFast;
extern const RecordEditor kLabgeoPt10;
extern const RecordEditor kDConcept;
extern const RecordEditor kAdamsHa8180;
extern const RecordEditor kAbl9;

ConvertResult convertYumizenH500(Lines lines, const ConvertInput& input);
// "Sysmex-XN-550" and "Sysmex-XN-1000"; the class name decides the header and the QC device.
ConvertResult convertSysmexXn(Lines lines, const ConvertInput& input);
ConvertResult convertSysmexXs1000(Lines lines, const ConvertInput& input);
ConvertResult convertCoulterDxh(Lines lines, const ConvertInput& input);
ConvertResult convertAbxPentra400(Lines lines, const ConvertInput& input);
ConvertResult convertAbxPentraMsCrp(Lines lines, const ConvertInput& input);

// "Urisys-1100" and "Cobas-u-411".
ConvertResult convertUrisys(Lines lines, const ConvertInput& input);
ConvertResult convertAutionEleven(Lines lines, const ConvertInput& input);
ConvertResult convertAutionMax(Lines lines, const ConvertInput& input);
ConvertResult convertSysmexUwam(Lines lines, const ConvertInput& input);
ConvertResult convertAccess(Lines lines, const ConvertInput& input);
ConvertResult convertPathFast(Lines lines, const ConvertInput& input);
ConvertResult convertLabgeoPt10(Lines lines, const ConvertInput& input);
ConvertResult convertDConcept(Lines lines, const ConvertInput& input);
ConvertResult convertAdamsHa8180(Lines lines, const ConvertInput& input);
ConvertResult convertAbl9(Lines lines, const ConvertInput& input);

// Unit code of the ABX-Pentra-400 (result field 5): 1..48 name a unit, 0 and 49 or more stay as sent. A code that is
// not a whole number throws ConvertError.
std::string abxUnit(std::string_view code);

} // namespace ql::conv::astm
