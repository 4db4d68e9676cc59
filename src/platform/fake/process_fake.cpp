#include "platform/fake/process_fake.h"
