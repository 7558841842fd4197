#!/usr/bin/env bash
# Runs a Windows executable of the cross build under Wine, quietly, in a
# throwaway prefix (VT_WINEPREFIX, else one per user under the temp folder).
# VT_WINEDEBUG, when set, turns Wine's debug channels on (WINEDEBUG syntax).
set -euo pipefail
export WINEDEBUG="${VT_WINEDEBUG:--all}"
export WINEPREFIX="${VT_WINEPREFIX:-${TMPDIR:-/tmp}/vantorel-wine-$(id -u)}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
mkdir -p "$WINEPREFIX"
exec wine "$@"
