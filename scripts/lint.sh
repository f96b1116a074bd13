#!/usr/bin/env bash
# Checks the project's own sources with ESLint, the TypeScript compiler (the UI and the end-to-end
# code, which no build checks otherwise), prettier, clang-format and clang-tidy, one tool after
# the other; a tool that finds something prints it and the run fails.
#   scripts/lint.sh [--junit FILE] [PATH...]   check (PATH: folders or files, default: everything)
#   scripts/lint.sh --fix [PATH...]            apply what ESLint, prettier and clang-format fix
# clang-tidy reads the native build's compile_commands.json, so build first (./quib lint does).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$top"

fix=false
junit=""
paths=()
while [ $# -gt 0 ]; do
  case "$1" in
    --fix) fix=true ;;
    --junit)
      junit="${2:?--junit needs a file}"
      shift
      ;;
    -*) fail "lint: unknown option '$1' (--fix, --junit FILE)" ;;
    *) paths+=("$1") ;;
  esac
  shift
done
[ "${#paths[@]}" -gt 0 ] || paths=(.)

# Files under the paths whose names match the pattern: tracked or new, never ignored ones.
files_matching() {
  git ls-files -z --cached --others --exclude-standard -- "${paths[@]}" |
    grep -zE "$1" |
    while IFS= read -r -d '' file; do [ -f "$file" ] && printf '%s\0' "$file"; done
}
mapfile -d '' scripts < <(files_matching '\.(ts|tsx|js|mjs)$')
mapfile -d '' everything < <(files_matching '.')
mapfile -d '' native < <(files_matching '\.(c|cpp|h|hpp)$')

eslint_run() { npx eslint --max-warnings 0 --no-warn-ignored "$@" "${scripts[@]}"; }
prettier_run() { npx prettier --ignore-unknown --log-level warn "$@" "${everything[@]}"; }
clang_format_run() { clang-format-14 "$@" "${native[@]}"; }

if $fix; then
  # ESLint first: its fixes may leave lines for prettier to format. ESLint prints what it could
  # not fix and fails for it.
  status=0
  [ "${#scripts[@]}" -eq 0 ] || eslint_run --fix || status=1
  [ "${#everything[@]}" -eq 0 ] || prettier_run --write || status=1
  [ "${#native[@]}" -eq 0 ] || clang_format_run -i || status=1
  exit "$status"
fi

# clang-format's own report names every place apart; a diff per file reads better.
clang_format_check() {
  local report misformatted file
  report=$(clang_format_run --dry-run -Werror 2>&1) && return 0
  misformatted=$(sed -n 's/^\([^: ]*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$report" | sort -u)
  [ -n "$misformatted" ] || {
    printf '%s\n' "$report"
    return 1
  }
  for file in $misformatted; do
    diff -u --label "$file" --label "$file, formatted" "$file" <(clang-format-14 "$file")
  done
  return 1
}

# clang-tidy: every C++ unit of host/ and server/ that the build compiles, in parallel. A header's
# finding comes once per unit that includes it, so each is printed once.
clang_tidy_check() {
  local database="$build_dir/compile_commands.json"
  [ -f "$database" ] || {
    echo "no $database: build first (scripts/build.sh)"
    return 1
  }
  local compiled units=() unit sources=0
  compiled=$(sed -n 's|^ *"file": "\(.*\)",\{0,1\}$|\1|p' "$database")
  for unit in "${native[@]}"; do
    [[ "$unit" =~ ^(\./)?(host|server)/.*\.cpp$ ]] || continue
    sources=$((sources + 1))
    grep -qxF "$top/${unit#./}" <<<"$compiled" && units+=("$unit")
  done
  # Units of another platform are not compiled here, but none at all means a stale database.
  if [ "${#units[@]}" -eq 0 ]; then
    [ "$sources" -eq 0 ] && return 0
    echo "$database names none of the $sources C++ units here: remove build/ and run scripts/build.sh"
    return 1
  fi
  local findings status=0
  # Each unit's output is taken whole and written at once, so that the lines of units checked in
  # parallel never interleave.
  findings=$(printf '%s\0' "${units[@]}" |
    xargs -0 -n 1 -P "$(nproc)" sh -c \
      'out=$(clang-tidy-14 -p "$0" --quiet "$1" 2>&1); code=$?; [ -z "$out" ] || printf "%s\n" "$out"; exit $code' \
      "$build_dir") || status=$?
  awk -v top="$top/" -v units="${#units[@]}" '
    function flush() {
      if (key != "" && !(key in seen)) { seen[key] = 1; printf "%s", block; count++ }
      key = ""; block = ""
    }
    /^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$/ { next }
    { while ((at = index($0, top)) > 0) $0 = substr($0, 1, at - 1) substr($0, at + length(top)) }
    /^[^ ]+:[0-9]+:[0-9]+: (warning|error): / { flush(); key = $0; block = $0 "\n"; next }
    key != "" { block = block $0 "\n"; next }
    { print }
    END { flush(); if (count > 0) printf "clang-tidy: %d finding%s in %d units\n", count, count == 1 ? "" : "s", units }
  ' <<<"$findings" | grep . && return 1
  return "$status"
}

names=(eslint typescript prettier clang-format clang-tidy)
declare -A output seconds failed
for name in "${names[@]}"; do
  step "lint: $name"
  started=$SECONDS
  case "$name" in
    eslint) text=$([ "${#scripts[@]}" -eq 0 ] || eslint_run 2>&1) ;;
    typescript) text=$([ "${#scripts[@]}" -eq 0 ] || npm run --silent typecheck 2>&1) ;;
    prettier) text=$([ "${#everything[@]}" -eq 0 ] || prettier_run --check 2>&1) ;;
    clang-format) text=$([ "${#native[@]}" -eq 0 ] || clang_format_check 2>&1) ;;
    clang-tidy) text=$(clang_tidy_check 2>&1) ;;
  esac
  status=$?
  seconds[$name]=$((SECONDS - started))
  output[$name]="$text"
  if [ "$status" -eq 0 ]; then
    failed[$name]=false
    printf '  %s: clean (%ss)\n' "$name" "${seconds[$name]}"
  else
    failed[$name]=true
    printf '%s\n' "$text"
    printf '  %s: FAILED (%ss)\n' "$name" "${seconds[$name]}"
  fi
done

xml_text() { tr -d '\000-\010\013\014\016-\037' | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g'; }
if [ -n "$junit" ]; then
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<testsuites><testsuite name="lint">'
    for name in "${names[@]}"; do
      printf '<testcase classname="lint" name="%s" time="%s">' "$name" "${seconds[$name]}"
      if ${failed[$name]}; then
        printf '<failure message="%s found problems">' "$name"
        printf '%s\n' "${output[$name]}" | xml_text
        printf '</failure>'
      fi
      echo '</testcase>'
    done
    echo '</testsuite></testsuites>'
  } >"$junit"
fi

if ${failed[eslint]} || ${failed[prettier]} || ${failed[clang-format]}; then
  echo "lint: ./quib lint --fix formats the files and applies ESLint's own fixes; the rest is by hand"
fi
for name in "${names[@]}"; do ! ${failed[$name]} || exit 1; done
