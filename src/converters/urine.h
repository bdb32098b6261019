#pragma once

// The converters of the urine strip readers, for the catalogue.

#include "converters/urine_delimited.h"
#include "converters/urine_report.h"
#include "converters/urine_strip.h"
#include "converters/urine_words.h"
