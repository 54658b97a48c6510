#pragma once
#include "../../../Proc/Lib/Helper.h"
