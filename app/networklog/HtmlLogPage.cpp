// The head of every HTML log page: style per level class and a level filter.
// Entries follow it as <div class="d|i|w|c|f">; body and html stay open
// because lines keep being appended.
#include "networklog/Logger.h"

// htmlLogHandler writes this head once, when it opens a page that did not exist; a page reopened
// later keeps the head it has and just gains entries. The level letters must agree in the style
// rules, the classes array, the option values and kLevelLetters: a QtWarningMsg is 1,
// kLevelLetters[1] is 'w', so its entry gets class "w" and the Warning option shows it while
// hiding the other four. The value "a" matches every level, so no level may use it. The PAGE
// delimiter is needed because onchange="selectType()" contains )", which would end a plain raw
// string. The text is decoded and written as UTF-8, matching the declared charset.
const char HtmlLogPage[] = R"PAGE(
<?xml version="1.0" encoding="utf-8" standalone="yes"?>
<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Strict//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd">
<html xmlns="http://www.w3.org/1999/xhtml">
<head>
    <title>日志查询系统</title>
    <meta http-equiv="Content-Type" content="text/html; charset=utf-8" />
    <style type="text/css" id="logCss">
        body {
            background-color: #18242b;
            color: #afc6d1;
            margin-right: 20px;
            margin-left: 20px;
            font-size: 14px;
            font-family: Arial, sans-serif, sans;
        }
        a:link {
            text-decoration: none;
            color: #a0b2bb;
        }
        a:active {
            text-decoration: none;
            color: #f59504;
        }
        a:visited {
            text-decoration: none;
            color: #adc7d4;
        }
        a:hover {
            text-decoration: none;
            color: #e49115;
        }
        h1 {
            text-align: center;
        }
        h2 {
            color: #ebe5e5;
        }
        .d, .i, .w, .c, .f {
            padding: 3px;
            overflow: auto;
        }
        .d {
            background-color: #0f1011;
            color: #a8c1ce;
        }
        .i {
            background-color: #294453;
            color: #a8c1ce;
        }
        .w {
            background-color: #7993a0;
            color: #1b2329;
        }
        .c {
            background-color: #ff952b;
            color: #1d2930;
        }
        .f {
            background-color: #fc0808;
            color: #19242b;
        }
    </style>
</head>
<body>
    <h1>日志自助查询系统</h1>
    <script type="text/javascript">
    //<![CDATA[
        function objHide(obj) {
            obj.style.display = "none";
        }
        function objShow(obj) {
            obj.style.display = "block";
        }
        function selectType() {
            var list = document.getElementById("typeSelect");
            var type = list.options[list.selectedIndex].value;
            var classes = ["d", "i", "w", "c", "f"];
            for (var i = 0; i < classes.length; i++) {
                var entries = document.getElementsByClassName(classes[i]);
                var show = (type == "a" || type == classes[i]);
                for (var j = 0; j < entries.length; j++) {
                    if (show)
                        objShow(entries[j]);
                    else
                        objHide(entries[j]);
                }
            }
        }
    //]]>
    </script>
    <select id="typeSelect" onchange="selectType()">
        <option value="a" selected="selected">All</option>
        <option value="d">Debug</option>
        <option value="i">Info</option>
        <option value="w">Warning</option>
        <option value="c">Critical</option>
        <option value="f">Fatal</option>
    </select>
    <!-- entries follow -->
)PAGE";
