#pragma once
// The box link: packet format, protocol engine (BoxLink) and box commands.

#include "attach.h"
#include "commands.h"
#include "context.h"
#include "engine.h"
#include "handlers.h"
#include "packet.h"
