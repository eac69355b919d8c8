#pragma once
#include "disk/Loose.h"
#include "disk/high/Tool.h"
#include "disk/low/Decode.h"
