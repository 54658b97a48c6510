#include <Lib/Fine.h>
#include "Proc/Lib/Helper.h"
