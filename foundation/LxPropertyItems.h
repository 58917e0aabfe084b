// Image metadata between the codecs' property items and the property bag, whose entries have
// the property-item layout (id, length, type, value). ToBag clears the bag first; the element
// count of an item taken from a bag follows from its type and length.
#pragma once

#include "foundation/LxProperties.h"
#include "platform/ImageCodecs.h"

void LxPropertyItemsToBag(const TLxPropertyItems& items, TLxCustomProperties& bag);
TLxPropertyItems LxPropertyItemsFromBag(const TLxCustomProperties& bag);
