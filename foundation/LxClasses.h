// LxClasses: the shared small classes of the application frame and the document framework,
// one header each; this one brings them all for code that uses several.
#pragma once

#include "foundation/LxCommandHistory.h"
#include "foundation/LxFileFormats.h"
#include "foundation/LxMapModes.h"
#include "foundation/LxMethodList.h"
#include "foundation/LxProperties.h"
#include "foundation/LxRect.h"
#include "foundation/LxSDF.h"
