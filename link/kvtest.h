#pragma once
// The box link: packet format, protocol engine (BoxLink) and box commands.

#include "link/attach.h"
#include "link/commands.h"
#include "link/context.h"
#include "link/engine.h"
#include "link/handlers.h"
#include "link/packet.h"
