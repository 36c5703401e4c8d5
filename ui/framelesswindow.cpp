#include "ui/framelesswindow.h"
