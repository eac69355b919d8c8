#pragma once
#include "disk/low/Decode.h"
#include "platform/Device.h"
