#pragma once

// "CL-300", a lens meter: one line per measured pair of spectacle lenses (sphere, cylinder, axis, additions and
// prisms of the right lens, optionally of the left one, and the pupillary distances). Every quantity becomes a
// result; the template file "CL-300.vo" in the data directory adds composed text results (see eye_template.h), of
// which only those holding device data are passed on.

#include "converters/converter.h"

namespace ql::conv::eye {

ConvertResult convertCl300(Lines lines, const ConvertInput& input);

} // namespace ql::conv::eye
