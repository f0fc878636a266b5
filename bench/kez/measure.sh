# Shared by the whole-process comparisons of bench/kez and bench/kez_restore (sourced, not run).
#
#   bench_case NAME TARGET CMD...   registers a case; TARGET is "null" (standard output to
#                                   /dev/null) or "file" (to a file in the working folder)
#   bench_run RUNS                  runs every case RUNS times, interleaved (case 1, 2, ... then
#                                   again), recording CPU time (user + system) and peak memory
#   bench_report BASE [NAME...]    prints min / median / max CPU seconds of every case, the
#                                   ratio of its median to the median of case BASE with the
#                                   same target, its median wall time and its peak memory (only the
#                                   cases named, when names are given)
#
# The commands run in the current folder with standard input from /dev/null and standard error
# discarded. Other load on the machine moves the figures: the report starts with /proc/loadavg.
# Run the whole script on one core (`taskset -c N bench/kez/compare.sh ...`) for figures that
# move less between runs: every case then starts on a core the previous one kept warm.

bench_names=()
bench_targets=()
bench_commands=()

bench_case() {
  local name=$1 target=$2
  shift 2
  bench_names+=("$name")
  bench_targets+=("$target")
  bench_commands+=("$(printf '%q ' "$@")")
}

# "0m0.123s 0m0.045s" (user, system) as one figure of seconds.
bench_seconds() {
  awk '{t = 0; for (i = 1; i <= 2; ++i) {split($i, p, /[ms]/); t += p[1] * 60 + p[2]}
        printf "%.3f\n", t}'
}

bench_run() {
  local runs=$1 run i out
  : >bench.times
  for ((run = 1; run <= runs; run++)); do
    for i in "${!bench_names[@]}"; do
      out=/dev/null
      [[ ${bench_targets[$i]} == file ]] && out=bench.out
      # CPU time from the shell's own account of its children (`times`, to the millisecond:
      # time(1) rounds to hundredths, too coarse for runs of a fifth of a second); wall time
      # and peak memory from time(1).
      (
        eval "/usr/bin/time -f '%e %M' -o bench.time ${bench_commands[$i]}" \
          >"$out" 2>/dev/null </dev/null || true
        times >bench.cpu
      )
      read -r wall peak <bench.time
      echo "$i $(tail -1 bench.cpu | bench_seconds) $wall $peak" >>bench.times
      rm -f bench.out
    done
  done
}

# min median max of the CPU times of case $1; then the median wall time and the largest peak.
bench_median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
bench_stats() {
  local cpu wall peak
  cpu=$(awk -v c="$1" '$1 == c {print $2}' bench.times | sort -n)
  wall=$(awk -v c="$1" '$1 == c {print $3}' bench.times | bench_median)
  peak=$(awk -v c="$1" '$1 == c && $4 > p {p = $4} END {printf "%.1f", p / 1024}' bench.times)
  echo "$(head -1 <<<"$cpu") $(bench_median <<<"$cpu") $(tail -1 <<<"$cpu") $wall $peak"
}

# The case of that name and target.
bench_index() {
  local i
  for i in "${!bench_names[@]}"; do
    [[ ${bench_names[$i]} == "$1" && ${bench_targets[$i]} == "$2" ]] && echo "$i" && return
  done
}

bench_listed() {
  local name=$1 x
  shift
  for x; do [[ $x == "$name" ]] && return 0; done
  return 1
}

bench_report() {
  local i base min med max wall peak bmed
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-34s %-5s %7s %7s %7s %7s %8s %8s\n' case out cpu_min cpu_med cpu_max ratio wall_med \
    peak_MiB
  for i in "${!bench_names[@]}"; do
    if (($# > 1)) && ! bench_listed "${bench_names[$i]}" "${@:2}"; then continue; fi
    base=$(bench_index "$1" "${bench_targets[$i]}")
    read -r min med max wall peak < <(bench_stats "$i")
    read -r _ bmed _ < <(bench_stats "$base")
    printf '%-34s %-5s %7s %7s %7s %7.2f %8s %8s\n' "${bench_names[$i]}" "${bench_targets[$i]}" \
      "$min" "$med" "$max" "$(awk "BEGIN{print ($bmed > 0) ? $med / $bmed : 0}")" "$wall" "$peak"
  done
}
