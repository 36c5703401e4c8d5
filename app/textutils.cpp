#include "app/textutils.h"
