// A format decoder that reaches up into the engine (caught) beside ones that
// stay in their layer. Never compiled: the check's self-test reads it.
#pragma once
#include "common/Globals.h"
#include "engine/ClusterLink.h"  // seeded
#include "fat/FatStructures.h"
#include "platform/ByteView.h"
