#!/usr/bin/env bash
# View's P, Y with the printer "lp": the listing goes as one job through the
# lp command to a real CUPS scheduler, started here with a private
# configuration, whose queue writes to a file. Needs root (cupsd runs its
# filters as the lp user and will not run as anyone else).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/print_common.sh"

skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "a private cupsd can only be started as root"
for tool in cupsd lpadmin lp lpstat; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/deps.sh test installs cups)"
done
getent passwd lp >/dev/null || skip "there is no lp user for cupsd's filters"

# The scheduler's filters run as lp: they must reach the scratch directory.
chmod 0755 "$E2E_TMP"
cups="$E2E_TMP/cups"
mkdir -p "$cups/spool" "$cups/cache" "$cups/state" "$cups/log" "$cups/tmp" "$cups/out"
chmod 1777 "$cups/tmp" "$cups/out"
sock="$cups/cups.sock"
cat >"$cups/cupsd.conf" <<CONF
Listen $sock
LogLevel info
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
CONF
cat >"$cups/cups-files.conf" <<CONF
FileDevice Yes
ServerRoot $cups
RequestRoot $cups/spool
CacheDir $cups/cache
StateDir $cups/state
TempDir $cups/tmp
AccessLog $cups/log/access_log
ErrorLog $cups/log/error_log
PageLog $cups/log/page_log
SystemGroup root
CONF
# A queue that hands the job on unchanged: a filter that copies its input.
cat >"$cups/pass" <<'FILTER'
#!/bin/sh
if [ -n "$6" ]; then exec cat "$6"; else exec cat; fi
FILTER
chmod 0755 "$cups/pass"
cat >"$cups/pass.ppd" <<PPD
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "PASS.PPD"
*Manufacturer: "Test"
*Product: "(Pass)"
*ModelName: "Pass"
*NickName: "Pass"
*ShortNickName: "Pass"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*cupsFilter: "text/plain 0 $cups/pass"
*cupsFilter: "application/octet-stream 0 $cups/pass"
*OpenUI *PageSize: PickOne
*DefaultPageSize: Letter
*PageSize Letter: ""
*CloseUI: *PageSize
PPD

cupsd -f -c "$cups/cupsd.conf" -s "$cups/cups-files.conf" >"$cups/cupsd.out" 2>&1 &
cupsd_pid=$!
trap 'kill "$cupsd_pid" 2>/dev/null; wait "$cupsd_pid" 2>/dev/null; e2e_cleanup' EXIT
export CUPS_SERVER="$sock"
_cups_up() { lpstat -r 2>/dev/null | grep -q "is running"; }
if ! _e2e_until 10 _cups_up; then
  cat "$cups/cupsd.out" "$cups/log/error_log" 2>/dev/null | tail -5
  skip "cupsd did not start here"
fi
lpadmin -p kivolq -v "file:$cups/out/printed" -E -P "$cups/pass.ppd" 2>/dev/null ||
  fail "lpadmin could not add the queue"
lpadmin -d kivolq || fail "lpadmin could not make the queue the default"

work="$E2E_TMP/work"
mkdir -p "$work"
write_catalog "$work"
# The program under test reaches this scheduler alone, whatever tmux passes on.
{
  echo '#!/bin/sh'
  echo "CUPS_SERVER='$sock'; export CUPS_SERVER"
  echo 'unset LPDEST PRINTER'
  echo "exec '$KIVOL_BIN' \"\$@\""
} >"$E2E_TMP/kivol-wrap"
chmod +x "$E2E_TMP/kivol-wrap"
KIVOL_BIN="$E2E_TMP/kivol-wrap"

day_before="$(today)"
to_view "$work" --printer lp
e2e_type p
e2e_wait_for "Print Catalog"
e2e_type y
e2e_wait_gone "Print Catalog"
_printed() { [ -s "$cups/out/printed" ] && lpstat -W completed -o kivolq 2>/dev/null | grep -q kivolq; }
_e2e_until 20 _printed || { tail -20 "$cups/log/error_log"; fail "the job did not reach the queue's file"; }

got="$(od -An -c "$cups/out/printed")"
want_a="$( (expected_listing "$day_before"; printf '\f') | od -An -c)"
want_b="$( (expected_listing "$(today)"; printf '\f') | od -An -c)"
if [ "$got" = "$want_a" ] || [ "$got" = "$want_b" ]; then
  pass "the spooler printed the listing and its closing form feed, byte for byte"
else
  diff <( (expected_listing "$(today)"; printf '\f') | od -c) <(od -c "$cups/out/printed") | head -40
  fail "the printed job differs from the expected listing"
fi
expect_eq "one job" "$(lpstat -W completed -o kivolq | wc -l)" "1"
e2e_screen | grep -qF "request id" && fail "lp's message reached the screen"
pass "lp's own output kept off the screen"
e2e_wait_row 1 "Entries: 3"
