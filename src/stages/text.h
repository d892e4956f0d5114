// Text helpers shared by the text stages.
#pragma once

#include "host/host.h"

namespace stages {
}  // namespace stages
