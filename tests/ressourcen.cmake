# What each native test keeps busy. ctest reads this file after the list of discovered tests
# (`vesk_tests_TESTS`), so it can name them by pattern; the other tests declare theirs at the end
# of tests/CMakeLists.txt.
#
# Every test carries the label of its group (`ctest -L stufe`; tools/testzeiten.py sums by it):
#   einheit  native tests of functions, small files and short child processes
#   stufe    native tests that run a model stage, several ffmpeg processes or the command harness
#   vitest   the page's Vitest suite
#   browser  the page in headless chromium
#   e2e      the real program under Xvfb
# A test that keeps more than one processor busy says how many (PROCESSORS): `ctest -j N` then
# starts no more work than N processors at once, and a test asking for more than N runs alone.
# The limit (TIMEOUT) of a stage test follows what it computes: about twenty times its time alone
# on a quiet two-core machine, at least ctest's 300 s.

# Native stage tests: a pattern over "Suite.Test" (parameterised: "Prefix/Suite.Test/Name"), the
# processors and the limit in seconds.
set(vesk_stufen
  "^MaskeEnde\\."                 2 900
  "^Clips/GoldenerRender\\."      2 600
  "^ClipErzeugen\\."              2 600
  "^Clips/GoldenerAuftrag\\."     2 300
  "^GoldenerAuftrag\\."           2 300
  "^Rohbild\\."                   2 300
  "^LangerGraph\\."               2 1800
  "^TamrolaEngine\\."             1 300
  "^BlendeRand\\."                2 300
  "^ModelleEnde\\."               2 600
  "^NachschaerfenEnde\\."         2 600
  "^NachschaerfenStandbild\\."    2 300
  "^NahStufe\\."                  2 600
  "^SpurEnde\\."                  2 600
  "^SpurBlock\\."                 2 300
  "^ZeitlupeEnde\\."              2 600
  "^ZeitlupeRechnen\\."           2 300
  "^SaalRechnen\\."               2 300
  "^TaktDienst\\."                2 300
  "^Gesichter\\."                 2 300
  "^Rahmen\\."                    2 300
  "^BlendeVorschau\\."            2 300
  "^BlendeSpur\\."                2 300
  "^BlendeBildstrom\\."           2 300
)

# A sanitizer build sets `vesk_frist_faktor` (tests/CMakeLists.txt): every limit is multiplied by it.
if(NOT vesk_frist_faktor)
  set(vesk_frist_faktor 1)
endif()
foreach(vesk_test IN LISTS vesk_tests_TESTS)
  math(EXPR vesk_frist "300 * ${vesk_frist_faktor}")
  set(vesk_eigenschaften LABELS einheit TIMEOUT ${vesk_frist})
  set(vesk_rest ${vesk_stufen})
  while(vesk_rest)
    list(POP_FRONT vesk_rest vesk_muster vesk_prozessoren vesk_frist)
    if(vesk_test MATCHES "${vesk_muster}")
      math(EXPR vesk_frist "${vesk_frist} * ${vesk_frist_faktor}")
      set(vesk_eigenschaften LABELS stufe PROCESSORS ${vesk_prozessoren} TIMEOUT ${vesk_frist})
      break()
    endif()
  endwhile()
  set_tests_properties("${vesk_test}" PROPERTIES ${vesk_eigenschaften})
endforeach()
