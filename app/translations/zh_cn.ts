<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="zh_CN">
<context>
    <name>LanguageDlg</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Your Language</source>
        <translation>选择语言</translation>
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
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>MainDialog</name>
    <message>
        <source>请重启程序以使配置生效!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
