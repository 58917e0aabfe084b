/*
 * Thread count and index come from OpenMP when built with it; otherwise one thread, index 0.
 */
#include "kernels/LxParallel.h"

#include <algorithm>

#ifdef _OPENMP
#include <omp.h>
#endif

int LxThreadCount()
{
#ifdef _OPENMP
  return std::max(1, omp_get_max_threads());
#else
  return 1;
#endif
}

int LxThreadIndex()
{
#ifdef _OPENMP
  return omp_get_thread_num();
#else
  return 0;
#endif
}
