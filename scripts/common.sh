# Shared by scripts/kelvane and scripts/test: install what is missing, then build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# install_packages PKG...: installs Debian packages, adding the i386 architecture first when one of them is :i386.
install_packages() {
  local sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  if [[ " $* " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  echo "installing: $*" >&2
  # jackd2 asks about real-time priority; keep it quiet.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "$@"
}

# missing_packages PKG...: those of the packages that are not installed (an ARCH suffix checks that architecture).
missing_packages() {
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || echo "$pkg"
  done
}

install_missing() {
  local wanted=() missing=()
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    wanted+=("$pkg")
  done < "$root/scripts/packages.txt"
  mapfile -t missing < <(missing_packages "${wanted[@]}")
  if ((${#missing[@]})); then install_packages "${missing[@]}"; fi
}

# run_tests DIR [CTEST-ARGS...]: the tests of the tree in DIR; the names of those that fail are added to the file
# KELVANE_FAILED_TESTS names (when set), so that a long run can end with them. A test that fails runs once more
# (its failure stays in the output): the tests that listen to a JACK server without real-time priority lose cycles
# when the machine is busy, and a fault of the code fails both times.
run_tests() {
  local dir="$1"; shift
  local failed="$dir/Testing/Temporary/LastTestsFailed.log" status=0
  local output="$dir/Testing/Temporary/LastRun.txt"
  rm -f "$failed"
  mkdir -p "$(dirname "$output")"
  (
    cd "$dir"
    code=0
    ctest --output-on-failure --repeat until-pass:2 "$@" || code=$?
    echo "$code" >"$output.status"
  ) | tee "$output"
  status="$(cat "$output.status")"
  [[ -n "${KELVANE_FAILED_TESTS:-}" ]] || return "$status"
  local retried
  retried="$(grep -oE 'Test +#[0-9]+: [^ ]+ \.+\*\*\*(Failed|Timeout|Exception)' "$output" | sed -E 's/.*#([0-9]+): ([^ ]+) .*/\1:\2/' |
    sort -u | grep -vxF -f <(cat "$failed" 2>/dev/null; echo) || true)"
  if ((status)) || [[ -n "$retried" ]]; then
    {
      echo "$dir ($*):"
      if ((status)); then
        if [[ -s "$failed" ]]; then awk '{ print "  " $0 }' "$failed"; else echo "  ctest ended with $status"; fi
      fi
      [[ -z "$retried" ]] || awk '{ print "  " $0 " (passed when run again)" }' <<<"$retried"
      # What the failures said, for a log kept only from its end.
      grep -E -A5 ': Failure$' "$output" | cut -c1-240 | head -n 60 | awk '{ print "    " $0 }' || true
    } >>"$KELVANE_FAILED_TESTS"
  fi
  return "$status"
}

# build DIR [cmake options...] [-- TARGET...]: configures the tree and builds the targets named (all without).
build() {
  local dir="$1"; shift
  local options=()
  while (($#)) && [[ "$1" != "--" ]]; do options+=("$1"); shift; done
  (($#)) && shift
  cmake -S "$root" -B "$dir" -G Ninja "${options[@]}" >/dev/null
  cmake --build "$dir" ${1:+--target "$@"}
}

# JACK servers. A script that starts one with start_jack stops it with stop_jack (also on exit).
jack_pid=""

# Whether the JACK server named by JACK_DEFAULT_SERVER (else "default") answers; never starts one.
jack_answers() {
  JACK_NO_START_SERVER=1 timeout 10 jack_lsp >/dev/null 2>&1
}

# JACK keeps its servers in a table of eight rows in /dev/shm and its clients' metadata in a database there;
# a server or client killed hard keeps its row or its locks. When no server runs on this machine these are
# leftovers: drop them, so that a new server can register and its clients open the database.
reclaim_jack_leftovers() {
  pgrep -x jackd >/dev/null && return 0
  pgrep -x jackdbus >/dev/null && return 0
  rm -rf /dev/shm/jack-shm-registry /dev/shm/jack-[0-9]* /dev/shm/jack_* 2>/dev/null || true
}

# start_jack LOG JACKD-ARGS...: starts a server of that name and waits until it answers (at most 15 s).
# Fails, with the server stopped, when it ends or does not answer in time; its output is in LOG.
start_jack() {
  local log="$1"; shift
  reclaim_jack_leftovers
  mkdir -p "$(dirname "$log")"
  jackd -n "${JACK_DEFAULT_SERVER:-default}" "$@" >"$log" 2>&1 &
  jack_pid=$!
  local tries
  for ((tries = 0; tries < 75; tries++)); do
    if ! kill -0 "$jack_pid" 2>/dev/null; then
      wait "$jack_pid" 2>/dev/null || true
      jack_pid=""
      return 1
    fi
    jack_answers && return 0
    sleep 0.2
  done
  stop_jack
  return 1
}

stop_jack() {
  if [[ -n "$jack_pid" ]]; then
    kill "$jack_pid" 2>/dev/null || true
    wait "$jack_pid" 2>/dev/null || true
    jack_pid=""
  fi
}
