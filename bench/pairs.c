// Times two commands side by side: runs A and B alternately (interleaved
// pairs, so a machine that slows down or speeds up hits both alike),
// output to /dev/null, and prints one line:
//   <median A ms> <median B ms> <median of per-pair B/A> <peak RSS A KiB> <peak RSS B KiB>
//   <median CPU A ms> <median CPU B ms>
// (wall times for the ratio; CPU time, user + system, tells a loaded
// machine's waiting apart from work)
// The bench scripts build it with cc and turn the line into their report.
//   pairs [-n PAIRS] [-w WARMUP] [-a PREP_A] [-b PREP_B] -- A ARGS... -- B ARGS...
// PREP_A / PREP_B: shell commands run, untimed, before each run of A / B
// (e.g. emptying the folder the command fills).
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Runs argv once; returns the wall time in ms, sets *cpu to its CPU time
// in ms and raises *rss to its peak.
static double run(const char* prep, char** argv, long* rss, double* cpu) {
  if (prep && system(prep) != 0) {
    fprintf(stderr, "failed: %s\n", prep);
    exit(1);
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  double t0 = now_ms();
  if (posix_spawnp(&pid, argv[0], &fa, NULL, argv, environ) != 0) {
    perror(argv[0]);
    exit(1);
  }
  int status;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) < 0) {
    perror("wait4");
    exit(1);
  }
  double t = now_ms() - t0;
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s: failed (status %d)\n", argv[0], WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    exit(1);
  }
  if (ru.ru_maxrss > *rss) *rss = ru.ru_maxrss;
  *cpu = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  return t;
}

static int cmp(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double median(double* v, int n) {
  qsort(v, (size_t)n, sizeof *v, cmp);
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char** argv) {
  int pairs = 100, warmup = 3, i = 1;
  const char* prep_a = NULL;
  const char* prep_b = NULL;
  for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    if (!strcmp(argv[i], "-n") && i + 1 < argc) pairs = atoi(argv[++i]);
    else if (!strcmp(argv[i], "-w") && i + 1 < argc) warmup = atoi(argv[++i]);
    else if (!strcmp(argv[i], "-a") && i + 1 < argc) prep_a = argv[++i];
    else if (!strcmp(argv[i], "-b") && i + 1 < argc) prep_b = argv[++i];
  }
  if (i >= argc) goto usage;
  char** a = &argv[i + 1];
  int j = i + 1;
  while (j < argc && strcmp(argv[j], "--") != 0) ++j;
  if (j >= argc - 1 || j == i + 1 || pairs < 1) goto usage;
  argv[j] = NULL;
  char** b = &argv[j + 1];

  long rss_a = 0, rss_b = 0, ignored = 0;
  double cpu_ignored;
  for (int k = 0; k < warmup; ++k) {
    run(prep_a, a, &ignored, &cpu_ignored);
    run(prep_b, b, &ignored, &cpu_ignored);
  }
  double* ta = calloc((size_t)pairs, sizeof(double));
  double* tb = calloc((size_t)pairs, sizeof(double));
  double* r = calloc((size_t)pairs, sizeof(double));
  double* ca = calloc((size_t)pairs, sizeof(double));
  double* cb = calloc((size_t)pairs, sizeof(double));
  for (int k = 0; k < pairs; ++k) {
    // Alternate which side goes first, so neither always runs on a warmer cache.
    if (k % 2) {
      tb[k] = run(prep_b, b, &rss_b, &cb[k]);
      ta[k] = run(prep_a, a, &rss_a, &ca[k]);
    } else {
      ta[k] = run(prep_a, a, &rss_a, &ca[k]);
      tb[k] = run(prep_b, b, &rss_b, &cb[k]);
    }
    r[k] = tb[k] / ta[k];
  }
  printf("%.3f %.3f %.3f %ld %ld %.3f %.3f\n", median(ta, pairs), median(tb, pairs), median(r, pairs), rss_a, rss_b,
         median(ca, pairs), median(cb, pairs));
  return 0;
usage:
  fprintf(stderr, "usage: pairs [-n PAIRS] [-w WARMUP] [-a PREP_A] [-b PREP_B] -- A ARGS... -- B ARGS...\n");
  return 2;
}
