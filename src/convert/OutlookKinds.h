// The Outlook item kinds (OutlookTypes.h) under names that do not collide
// with the PIM item kinds (ItemId.h): both enumerations are unscoped and
// share itContact, itNote and itTask. Here the Outlook ones are oitContact,
// oitNote and oitTask (same values, same type). Include this before any
// header that brings in OutlookTypes.h or ItemId.h.
#pragma once

#define itContact oitContact
#define itNote oitNote
#define itTask oitTask
#include "OutlookTypes.h"
#undef itContact
#undef itNote
#undef itTask
