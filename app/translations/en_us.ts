<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>LanguageDlg</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Your Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>简体中文(中国)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>English(US)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainDialog</name>
    <message>
        <source>请重启程序以使配置生效!</source>
        <translation>Please restart the program for the settings to take effect!</translation>
    </message>
</context>
</TS>
