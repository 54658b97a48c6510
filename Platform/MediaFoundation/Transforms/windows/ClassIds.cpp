// The transforms' class ids, defined once: on Windows DEFINE_GUID only
// declares a GUID unless <initguid.h> comes first. The platform's headers are
// read before it, so that only the transforms' own ids are defined here.
#include <MFStandIn.h>

#include <initguid.h>

#include <MFEncoderTransforms.h>
