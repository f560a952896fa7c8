# Makes the HTML manual from README.md: cmake -DCMARK=... -DREADME=... -DOUT=...
# -DVERSION=... -P manual.cmake. The page stands alone (its style inside), so
# a browser shows it from the installed file.
execute_process(COMMAND ${CMARK} --extension table --extension autolink --to html ${README}
                OUTPUT_VARIABLE body RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cmark-gfm could not read ${README}")
endif()
# Links into the source tree lead nowhere from an installed page: their text stays.
string(REGEX REPLACE "<a href=\"(docs/[^\"]*|LICENSE)\">([^<]*)</a>" "\\2" body "${body}")
file(WRITE ${OUT} "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">
<title>trovix ${VERSION}: the manual</title>
<style>
body { font-family: sans-serif; line-height: 1.45; max-width: 52em; margin: 2em auto; padding: 0 1em; color: #222; }
h1, h2, h3 { color: #1f4e8c; }
h2 { border-bottom: 1px solid #d6d6d6; padding-bottom: .2em; margin-top: 1.8em; }
code, pre { font-family: monospace; background: #f3f3f3; }
pre { padding: .6em .8em; overflow-x: auto; }
table { border-collapse: collapse; margin: .8em 0; }
th, td { border: 1px solid #d6d6d6; padding: .3em .6em; text-align: left; vertical-align: top; }
th { background: #f3f3f3; }
</style>
</head>
<body>
${body}<p><small>trovix ${VERSION}</small></p>
</body>
</html>
")
