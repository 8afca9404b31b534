// MAPI loading, the error check, property writing and reading, entry
// identifiers and times: everything the Outlook layer builds on.
#pragma once

#include "EntryIDs.h"
#include "MAPIError.h"
#include "MAPILoader.h"
#include "MAPIMemory.h"
#include "MAPIProps.h"
#include "MAPISession.h"
#include "MAPITables.h"
#include "MAPITime.h"
#include "PropReaders.h"
#include "mapi/MapiPtr.h"
