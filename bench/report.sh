#!/usr/bin/env bash
# Reads benchmark output (files named, or standard input) and prints one table of every
# "RATIO <name> <value> <goal> [<min> <max>]" line in it: the figure, its value (the median
# where several measurements were taken), their min-max spread, its goal (<=N, <N, >=N, >N,
# or - for none) and whether the goal was met by the median.
set -euo pipefail
awk '
BEGIN { n = 0; width = 6 }
# Colour codes of the console reporter may stand before a line; they are not part of it.
{ gsub(/\033\[[0-9;]*m/, "") }
$1 == "RATIO" && (NF == 4 || NF == 6) {
    name[n] = $2; value[n] = $3; goal[n] = $4
    spread[n] = (NF == 6) ? $5 "-" $6 : "-"
    if (length($2) > width) width = length($2)
    n++
}
END {
    if (n == 0) { print "no RATIO lines found" > "/dev/stderr"; exit 1 }
    printf "%-" width "s  %10s  %21s  %8s  %s\n", "figure", "median", "spread (min-max)", "goal", "result"
    for (i = 0; i < n; i++) {
        mark = "-"
        if (goal[i] ~ /^<=/) mark = (value[i] + 0 <= substr(goal[i], 3) + 0) ? "met" : "NOT MET"
        else if (goal[i] ~ /^>=/) mark = (value[i] + 0 >= substr(goal[i], 3) + 0) ? "met" : "NOT MET"
        else if (goal[i] ~ /^</) mark = (value[i] + 0 < substr(goal[i], 2) + 0) ? "met" : "NOT MET"
        else if (goal[i] ~ /^>/) mark = (value[i] + 0 > substr(goal[i], 2) + 0) ? "met" : "NOT MET"
        printf "%-" width "s  %10s  %21s  %8s  %s\n", name[i], value[i], spread[i], goal[i], mark
    }
}' "$@"
