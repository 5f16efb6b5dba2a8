# Build step: turns the page build (dist/) into the embedded asset table of vesk. Each file is
# compressed with the brotli tool and linked in with .incbin; the generated source carries each
# file's hash, so it changes (and recompiles) exactly when the page changes.
# Inputs: DIST (the page build), WEB (the page sources), AUS (output folder), BROTLI, NPM.
if(NOT EXISTS "${DIST}/index.html")
  if(NPM AND EXISTS "${WEB}/node_modules")
    message(STATUS "Seite fehlt in ${DIST}: baue sie mit npm")
    execute_process(COMMAND "${NPM}" --prefix "${WEB}" run --silent build RESULT_VARIABLE ergebnis)
  endif()
  if(NOT EXISTS "${DIST}/index.html")
    message(FATAL_ERROR "Die Seite fehlt: ${DIST}/index.html gibt es nicht. Erst 'npm --prefix web run build' "
                        "(oder 'make run', das die Seite baut), dann erneut bauen.")
  endif()
endif()

file(GLOB_RECURSE dateien RELATIVE "${DIST}" "${DIST}/*")
list(SORT dateien)
file(MAKE_DIRECTORY "${AUS}/br")
set(asm "")
set(eintraege "")
set(index 0)
foreach(datei IN LISTS dateien)
  set(quelle "${DIST}/${datei}")
  set(ziel "${AUS}/br/${index}.br")
  file(SHA256 "${quelle}" hash)
  set(hash_datei "${ziel}.sha256")
  set(alt "")
  if(EXISTS "${hash_datei}")
    file(READ "${hash_datei}" alt)
  endif()
  if(NOT alt STREQUAL hash OR NOT EXISTS "${ziel}")
    execute_process(COMMAND "${BROTLI}" -q 11 -f -o "${ziel}" "${quelle}" RESULT_VARIABLE ergebnis)
    if(NOT ergebnis EQUAL 0)
      message(FATAL_ERROR "brotli scheiterte an ${quelle}")
    endif()
    file(WRITE "${hash_datei}" "${hash}")
  endif()
  string(APPEND asm "asm(\".section .rodata\\n.balign 16\\n.global vesk_asset_${index}\\nvesk_asset_${index}:\\n"
                    ".incbin \\\"${ziel}\\\"\\n.global vesk_asset_${index}_ende\\nvesk_asset_${index}_ende:\\n.previous\\n\");\n"
                    "extern \"C\" const std::uint8_t vesk_asset_${index}[], vesk_asset_${index}_ende[];  // ${hash}\n")
  string(APPEND eintraege "      {\"/${datei}\", vesk_asset_${index}, static_cast<std::size_t>(vesk_asset_${index}_ende - vesk_asset_${index})},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(text "// Generated from the page build by cmake/assets_erzeugen.cmake. Do not edit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include \"app/kontext.hpp\"

${asm}
namespace vesk::app {

std::span<const shell::AssetEintrag> eingebettete_assets() {
  static const std::vector<shell::AssetEintrag> tabelle = {
${eintraege}  };
  return tabelle;
}

}  // namespace vesk::app
")
set(cpp "${AUS}/assets.cpp")
set(alt "")
if(EXISTS "${cpp}")
  file(READ "${cpp}" alt)
endif()
if(NOT alt STREQUAL text)
  file(WRITE "${cpp}" "${text}")
endif()
