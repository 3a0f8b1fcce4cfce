#ifndef TESTING_TESTING_H_
#define TESTING_TESTING_H_

#include "testing/standin.h"
#include "testing/temp_dir.h"

#endif  // TESTING_TESTING_H_
